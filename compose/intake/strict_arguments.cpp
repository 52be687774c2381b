/*
 * Checks WORK_DPI, OUTPUT_DPI and RESAMPLE as whole decimal ints before applying any of them, and
 * reports the first bad argument by name.
 */
#include "compose/intake/strict_arguments.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace montaja {
namespace {

// A whole decimal number with an optional sign and nothing else around it.
bool wholeNumber(const char* text, int& value) {
  const char* digits = *text == '-' || *text == '+' ? text + 1 : text;
  // Requires a digit right after the optional sign. This refuses leading spaces (which strtol
  // would skip), an empty text and a lone sign.
  if (*digits < '0' || *digits > '9') return false;
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(text, &end, 10);
  // A trailing character ends the parse early; "300x", for example, stops at 'x'. Where long is
  // wider than int, the explicit bounds catch what ERANGE does not.
  if (*end != '\0' || errno == ERANGE || number < INT_MIN || number > INT_MAX) return false;
  value = static_cast<int>(number);
  return true;
}

}  // namespace

std::string applyNumbersStrictly(int count, const char* const* numbers, RunSettings& settings) {
  static const char* const kNames[] = {"WORK_DPI", "OUTPUT_DPI", "RESAMPLE"};
  // Only the fourth argument is named, even when more follow it.
  if (count > 3) {
    return std::string(numbers[3]) +
           ": an argument after RESAMPLE, which montaja does not take; remove it";
  }
  int values[3] = {};
  for (int i = 0; i < count; ++i) {
    if (!wholeNumber(numbers[i], values[i])) {
      return std::string(numbers[i]) + ": " + kNames[i] +
             (i < 2 ? " must be a whole number of dots per inch, such as 300"
                    : " must be a whole number, 1 to resample the page");
    }
  }
  // This is reached only after every given number has passed, so any failure leaves the settings
  // unchanged.
  if (count > 0) settings.workDpi = settings.outputDpi = values[0];
  if (count > 1) settings.outputDpi = values[1];
  if (count > 2) settings.resampleOutput = values[2];
  return "";
}

}  // namespace montaja
