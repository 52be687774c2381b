#include "tests/support/run_montaja.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/test_files.h"

namespace montaja::test {

RunResult runMontaja(const std::vector<std::string>& arguments) {
  RunResult result;
  const char* binary = std::getenv("MONTAJA_BINARY");
  if (binary == nullptr) {
    ADD_FAILURE() << "MONTAJA_BINARY is not set";
    return result;
  }
  TempDir capture;
  const std::string outPath = capture.file("out"), errPath = capture.file("err");
  const pid_t child = fork();
  if (child == 0) {
    std::vector<char*> argv = {const_cast<char*>(binary)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(120);
    execv(binary, argv.data());
    _exit(121);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    ADD_FAILURE() << "cannot run " << binary;
    return result;
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.out = readBytes(outPath);
  result.err = readBytes(errPath);
  return result;
}

}  // namespace montaja::test
