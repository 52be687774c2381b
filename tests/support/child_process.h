#pragma once
// Runs a piece of a test in a child process, as a hostile input would meet
// the program: under an address-space limit and a time limit, with its
// console captured and, when asked, a standard output nobody reads or a
// standard input that never ends.

#include <functional>
#include <string>

namespace montaja::test {

struct ChildOptions {
  unsigned long long addressSpace = 0;  // RLIMIT_AS in bytes; 0: unlimited
  unsigned seconds = 60;                // killed by SIGALRM after this long
  bool closedStdout = false;            // standard output a pipe whose reader is gone
  bool endlessStdin = false;            // standard input a pipe that never delivers
  // RLIMIT_STACK in bytes; 0: as inherited. New threads take it as their
  // stack size, so one above the address space makes every thread start fail.
  unsigned long long stack = 0;
  // RLIMIT_NPROC; 0: as inherited. It binds only a user other than root, so
  // with it the child runs as `user` (a user id nothing else runs as).
  unsigned long long processes = 0;
  unsigned user = 0;
  unsigned long long fileSize = 0;  // RLIMIT_FSIZE in bytes; 0: as inherited
};

struct ChildResult {
  int status = -1000;  // the exit status (0..255), or -1000 when killed
  int signal = 0;      // the signal that killed it
  double seconds = 0;  // wall time
  long peakKib = 0;    // the most memory it held (resident, KiB)
  std::string out;
  std::string err;
};

// `body` runs in the child; its return value is the exit status.
ChildResult runInChild(const std::function<int()>& body, const ChildOptions& options = {});

}  // namespace montaja::test
