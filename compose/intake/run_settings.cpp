/*
 * Turns the command line, the job file's root object and an environment switch into RunSettings.
 * Command-line numbers go through atoi, so malformed text becomes 0 or its leading number. Root
 * values are read through JobObject and converted from millimetres to pixels at workDpi, throwing
 * JobValueError on wrong types or values outside int range. applyCommandLine must run before
 * readRootValues, because the conversion uses workDpi.
 */
#include "compose/intake/run_settings.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "compose/intake/job_values.h"

namespace montaja {

void applyCommandLine(int argc, const char* const* argv, RunSettings& settings) {
  // Argument 3 sets both resolutions, and argument 4 then overrides only the output one. "300x"
  // reads as 300 and "abc" as 0, which main refuses.
  if (argc > 3) settings.workDpi = settings.outputDpi = std::atoi(argv[3]);
  if (argc > 4) settings.outputDpi = std::atoi(argv[4]);
  if (argc > 5) settings.resampleOutput = std::atoi(argv[5]);
  if (argc > 6) static_cast<void>(std::atoi(argv[6]));
}

int proofOption(const char* argument) {
  constexpr char kOption[] = "--proof=";
  // Compares the 8 characters of "--proof=" without its terminator, so "--proof=16" yields 0 while
  // "--prooff" yields 1.
  if (std::strncmp(argument, kOption, sizeof kOption - 1) != 0) return 1;
  const std::string scale = argument + sizeof kOption - 1;
  return scale == "2" || scale == "4" || scale == "8" ? std::stoi(scale) : 0;
}

std::string jobDirectoryText(const std::string& jobPath) {
  const auto separator = jobPath.find_last_of(kPathSeparators);
  // A bare name such as "a.json" gives "./", while "jobs/a.json" gives "jobs", without a trailing
  // separator.
  if (separator == std::string::npos) return std::string(".") + kPathSeparator;
  return jobPath.substr(0, separator);
}

namespace {

// For example, 10 mm at 300 dpi is 3000 / 25.4, about 118.11 pixels.
double millimetresToPixels(double millimetres, int dpi) { return millimetres * dpi / 25.4; }

// Corner reaches lose their fraction of a millimetre before the conversion.
float wholeMillimetresToPixels(JobObject& root, const char* key, int dpi) {
  // The product is taken in long long so it cannot overflow before the range check. For example, 3
  // mm at 300 dpi is 900, then about 35.43 pixels.
  const long long product = static_cast<long long>(root.rounded(key)) * dpi;
  if (product < INT_MIN || product > INT_MAX) throw JobValueError(key, "number out of range");
  return static_cast<float>(static_cast<double>(product) / 25.4);
}

}  // namespace

void readRootValues(Json::Value& rootValue, RunSettings& settings) {
  JobObject root(rootValue, "");
  settings.barcodeFile.clear();
  if (root.hasValue("barcode")) {
    if (!root.member("barcode").isString()) throw JobValueError("barcode", "expected a text");
    settings.barcodeFile = root.member("barcode").asCString();
  }
  const int dpi = settings.workDpi;
  settings.spineLinePx = static_cast<float>(millimetresToPixels(root.number("spineLine"), dpi));
  const double spineSize = millimetresToPixels(root.number("spineSize"), dpi);
  // The test is written as a negated range so that NaN fails too; the cast below then truncates
  // toward zero.
  if (!(spineSize > -2147483649.0 && spineSize < 2147483648.0)) {
    throw JobValueError("spineSize", "number out of range");
  }
  settings.spineSizePx = static_cast<int>(spineSize);
  settings.sideLinePx = static_cast<float>(millimetresToPixels(root.number("sideLine"), dpi));
  settings.cornerWidthPx = wholeMillimetresToPixels(root, "cornerLineWidth", dpi);
  settings.cornerHeightPx = wholeMillimetresToPixels(root, "cornerLineHeight", dpi);
  // Present, the job's key decides (null is off); absent, the run's default stays.
  if (root.has("colorManaged")) {
    const Json::Value& managed = root.member("colorManaged");
    if (!managed.isNull() && !managed.isBool()) {
      throw JobValueError("colorManaged", "expected true, false or null");
    }
    // A null value gives false, and a boolean gives its own value.
    settings.colorManaged = managed.isBool() && managed.asBool();
  }
}

bool switchByEnvironment(const char* value, bool& on) {
  const std::string text = value ? value : "";
  // An unset variable reads as the empty text and therefore as off.
  if (text != "" && text != "0" && text != "false" && text != "1" && text != "true") return false;
  on = text == "1" || text == "true";
  return true;
}

bool colorManagedByEnvironment(const char* value, bool& managed) {
  return switchByEnvironment(value, managed);
}

}  // namespace montaja
