// The identity of a codecs module from some other build of montaja. Its
// code says so when it runs, which montaja must never let it do.
#include <unistd.h>

#include "compose/codecs/build_identity.h"

__attribute__((section(".montaja_identity"), used))
const char montaja::kBuildIdentity[] = "another build";

namespace {

__attribute__((constructor)) void announce() {
  static const char line[] = "a foreign module's code ran\n";
  if (write(2, line, sizeof line - 1) < 0) return;
}

}  // namespace
