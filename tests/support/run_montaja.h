#pragma once
// Runs the built montaja executable (MONTAJA_BINARY) as a print shop's
// pipeline would, capturing its exit status and console output.

#include <string>
#include <vector>

namespace montaja::test {

struct RunResult {
  int status = -1000;  // the exit status as the shell sees it (0..255), or -1000 when killed
  std::string out;
  std::string err;
};

RunResult runMontaja(const std::vector<std::string>& arguments);

}  // namespace montaja::test
