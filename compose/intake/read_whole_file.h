#pragma once
#include <string>

namespace montaja {

// The whole file as text, up to its first NUL byte. Empty when the file
// cannot be opened or read completely (a directory included).
std::string readWholeFile(const std::string& path);

}  // namespace montaja
