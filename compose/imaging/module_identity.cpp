// Every codecs module's identity export, which the executable checks before
// it takes the module's table.

#include "compose/imaging/build_identity.h"

extern "C" __attribute__((visibility("default"))) const char* montaja_library_codecs_identity() {
  return montaja::kBuildIdentity;
}
