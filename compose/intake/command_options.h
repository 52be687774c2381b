#pragma once
// The options before montaja's job: --check, --strict, --warnings-as-errors
// and --proof=N, in any order (--check first). An argument in the job's
// place that starts with "--" is an option or a usage error: a job file
// named so is given with its folder (./--quiet).

#include <string>

namespace montaja {

struct CommandOptions {
  bool check = false;             // --check: compose nothing, print the findings
  bool strict = false;            // --strict: check first, compose only without errors
  bool warningsAsErrors = false;  // with --check or --strict
  int proof = 1;                  // --proof=N: 2, 4 or 8
  int firstOperand = 1;           // argv's index of the job
};

// Reads the options of argv[1...] (argv[0] is the program). Returns the
// usage problem, naming the argument, without "montaja: "; empty when the
// options are well formed. --help, -h and --version alone are not read here.
std::string readCommandOptions(int argc, const char* const* argv, CommandOptions& options);

}  // namespace montaja
