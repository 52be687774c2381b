/*
 * Starts the montaja executable in a child process, either the one named by the MONTAJA_BINARY
 * environment variable or one at a given path. The child gets an argv whose first entry is the
 * binary's path and whose last entry is a null pointer.
 */
#include "tests/support/run_montaja.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

namespace montaja::test {

RunResult runMontaja(const std::vector<std::string>& arguments, const ChildOptions& options) {
  const char* binary = std::getenv("MONTAJA_BINARY");
  if (binary == nullptr) {
    ADD_FAILURE() << "MONTAJA_BINARY is not set";
    // With no binary known, the test is marked failed and a default result comes back without
    // starting any child.
    return RunResult();
  }
  return runMontajaAt(binary, arguments, options);
}

RunResult runMontajaAt(const std::string& binary, const std::vector<std::string>& arguments,
                       const ChildOptions& options) {
  return runInChild(
      [&] {
        std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        // execv returns only when it cannot start the program, so the child's function then yields
        // 121.
        return 121;
      },
      options);
}

}  // namespace montaja::test
