#pragma once
// The loader's console log: one message per line on standard output.

#include <string>

namespace montaja {

// Writes `text` exactly as given, then "\n", then flushes standard output,
// so that a caller watching the console sees each step as it happens.
void logLine(const std::string& text);

// Why a picture file was refused, for the shop's engineer: "montaja: PATH:
// TEXT" on standard error, before the loader's failure line.
void noteLine(const std::string& path, const std::string& text);

// The fixed messages, as code page 936 (GBK) bytes: the console reader
// expects them in that encoding on every platform.
namespace logtext {
inline constexpr char kLoadFailed[] = "\xBC\xD3\xD4\xD8\xCD\xBC\xC6\xAC\xCA\xA7\xB0\xDC";
inline constexpr char kSingleChannel[] = "\xB5\xA5\xCD\xA8\xB5\xC0\xCD\xBC\xC6\xAC";
inline constexpr char kGreyPng[] = "PNG\xBB\xD2\xB6\xC8\xCD\xBC\xC6\xAC";
inline constexpr char kDepthTo8Bit[] =
    "\xD0\xDE\xB8\xC4\xCD\xBC\xC6\xAC"
    "depth"
    "\xCE\xAA"
    "8"
    "\xCE\xBB";
inline constexpr char kOpacity[] =
    "\xD0\xDE\xB8\xC4\xCD\xBC\xC6\xAC\xCD\xB8\xC3\xF7\xB6\xC8\xCE\xAA";
inline constexpr char kOrientation[] = "orientation";
}  // namespace logtext

}  // namespace montaja
