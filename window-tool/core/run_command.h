// runCommand: one whole run of winmsg with the arguments after the program
// name (code page 936 bytes). The first argument is compared byte for byte
// with "swmnumber", "swmstring", "removesystemmenu" and "postmessage" in this
// order; anything else does nothing. Values are read in position order just
// before the call; the first missing position shows the error box instead.
// Prints the result, frees what it loaded; the caller then exits with 0.
#pragma once

#include <string>
#include <vector>

#include "core/platform.h"

namespace winmsg {

void runCommand(Platform& platform, const std::vector<std::string>& arguments);

}  // namespace winmsg
