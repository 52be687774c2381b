#pragma once
// Runs the built montaja executable (MONTAJA_BINARY) as a print shop's
// pipeline would, capturing its exit status and console output.

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace montaja::test {

using RunResult = ChildResult;

RunResult runMontaja(const std::vector<std::string>& arguments, const ChildOptions& options = {});

// The same with another copy of the executable.
RunResult runMontajaAt(const std::string& binary, const std::vector<std::string>& arguments,
                       const ChildOptions& options = {});

}  // namespace montaja::test
