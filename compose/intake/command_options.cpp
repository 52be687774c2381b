/*
 * Parses the leading options of argv into CommandOptions. It stops at the first argument not
 * starting with "--", whose index becomes firstOperand, and returns a message on the first misuse.
 */
#include "compose/intake/command_options.h"

#include <cstring>

#include "compose/intake/run_settings.h"

namespace montaja {
namespace {

bool startsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Why `argument`, in an option's place, is no option montaja takes.
std::string unknownOption(const std::string& argument) {
  if (argument == "--proof") {
    return argument +
           ": takes its scale after an equals sign, --proof=N with N 2, 4 or 8 (--proof=2)";
  }
  if (argument == "--help" || argument == "--version") {
    return argument + ": takes no other argument; a job file of that name is given as ./" +
           argument;
  }
  return argument +
         ": unknown option; montaja takes --proof=N, --strict, --warnings-as-errors, --check, "
         "--probe, --help and --version (a job file of that name is given as ./" +
         argument + ")";
}

}  // namespace

std::string readCommandOptions(int argc, const char* const* argv, CommandOptions& options) {
  int at = 1;
  // --check is recognised only as argv[1]; anywhere later it falls through to unknownOption.
  if (argc > 1 && std::strcmp(argv[1], "--check") == 0) {
    options.check = true;
    ++at;
  }
  // "-h" or a lone "-" does not start with "--", so it ends the options and becomes the operand.
  for (; at < argc && startsWith(argv[at], "--"); ++at) {
    const std::string argument = argv[at];
    if (argument == "--warnings-as-errors") {
      options.warningsAsErrors = true;
    } else if (argument == "--strict" && !options.check) {
      options.strict = true;
    } else if (startsWith(argv[at], "--proof=") && !options.check) {
      options.proof = proofOption(argv[at]);
      // A result of 0 is taken as a rejected N.
      if (options.proof == 0) return argument + ": N must be 2, 4 or 8";
    } else if (options.check && (argument == "--strict" || startsWith(argv[at], "--proof"))) {
      return argument + ": not with --check, which composes nothing";
    } else {
      return unknownOption(argument);
    }
  }
  options.firstOperand = at;
  return "";
}

}  // namespace montaja
