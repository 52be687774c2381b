// writeOutput: everything winmsg prints goes to standard output in pieces of
// at most kMaxOutputPiece bytes; after a failed piece the rest is dropped.
#pragma once

#include <string>

#include "core/platform.h"

namespace winmsg {

void writeOutput(Platform& platform, const std::string& text);

}  // namespace winmsg
