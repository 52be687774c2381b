#include "tests/support/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>

#include "tests/support/test_files.h"

namespace montaja::test {
namespace {

// AddressSanitizer maps terabytes of shadow memory up front, so under it an
// address-space limit would only stop the sanitizer; the time limit stays.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceLimitable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSpaceLimitable = false;
#else
constexpr bool kAddressSpaceLimitable = true;
#endif
#else
constexpr bool kAddressSpaceLimitable = true;
#endif

// Sets up the child's console and limits; false when it cannot.
bool prepareChild(const ChildOptions& options, const std::string& outPath,
                  const std::string& errPath) {
  int out = -1;
  if (options.closedStdout) {
    int ends[2];
    if (pipe(ends) != 0) return false;
    close(ends[0]);
    out = ends[1];
  } else {
    out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) return false;
  if (options.endlessStdin) {
    // The write end stays open in this process, so a reader would wait forever.
    int ends[2];
    if (pipe(ends) != 0 || dup2(ends[0], 0) < 0) return false;
  }
  // The test process may ignore SIGPIPE; a program run from a shell does not.
  std::signal(SIGPIPE, SIG_DFL);
  if (options.addressSpace > 0 && kAddressSpaceLimitable) {
    const rlimit limit{options.addressSpace, options.addressSpace};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return false;
  }
  if (options.stack > 0) {
    const rlimit limit{options.stack, options.stack};
    if (setrlimit(RLIMIT_STACK, &limit) != 0) return false;
  }
  if (options.fileSize > 0) {
    const rlimit limit{options.fileSize, options.fileSize};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  }
  if (options.processes > 0) {
    const rlimit limit{options.processes, options.processes};
    if (setrlimit(RLIMIT_NPROC, &limit) != 0) return false;
  }
  if (options.user > 0 &&
      (setgroups(0, nullptr) != 0 || setgid(options.user) != 0 || setuid(options.user) != 0)) {
    return false;
  }
  alarm(options.seconds);
  return true;
}

}  // namespace

ChildResult runInChild(const std::function<int()>& body, const ChildOptions& options) {
  ChildResult result;
  TempDir capture;
  const std::string outPath = capture.file("out"), errPath = capture.file("err");
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (!prepareChild(options, outPath, errPath)) _exit(120);
    const int status = body();
    std::fflush(nullptr);
    _exit(status);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) {
    ADD_FAILURE() << "cannot run a child process";
    return result;
  }
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.peakKib = usage.ru_maxrss;
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = readBytes(outPath);
  result.err = readBytes(errPath);
  return result;
}

}  // namespace montaja::test
