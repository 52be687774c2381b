// The identity of a codecs module from some other build of montaja.
#include "compose/imaging/build_identity.h"

const char montaja::kBuildIdentity[] = "another build";
