// parseIntArgument: how every integer position of the command line is read.
// An empty argument gives 0. Otherwise the full-width slash and backslash
// become "/" and "\\", the platform folds every other full-width form to
// half-width (LCMapStringA, locale 0x0804, LCMAP_HALFWIDTH), and the result
// is read as atoi reads it: leading white space, an optional sign, decimal
// digits up to the first other character. There is no hexadecimal form.
#pragma once

#include <cstdint>
#include <string>

#include "core/platform.h"

namespace winmsg {

std::int32_t parseIntArgument(Platform& platform, const std::string& argument);

// The atoi reading of an already folded text. Values outside the 32-bit range
// wrap modulo 2^32 (as 32-bit handles and words do), on every build alike.
std::int32_t readDecimal(const std::string& text);

// The slash and backslash folding alone; reads code page 936 double-byte
// characters as pairs so a trail byte never starts a match.
std::string foldSlashes(const std::string& text);

}  // namespace winmsg
