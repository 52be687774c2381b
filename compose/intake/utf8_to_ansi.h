#pragma once
#include <string>

namespace montaja {

// Converts a file name from the job file (UTF-8) to the system's ANSI code
// page. Applied exactly once to every name before it is joined to the base
// directory. On systems whose file names are UTF-8 this is the identity.
std::string utf8ToAnsi(const std::string& utf8);

}  // namespace montaja
