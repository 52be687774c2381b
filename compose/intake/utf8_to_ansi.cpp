/*
 * On Windows, converts UTF-8 to the ANSI code page through UTF-16, sizing and then filling each
 * step. Elsewhere it returns the text unchanged.
 */
#include "compose/intake/utf8_to_ansi.h"

#ifdef _WIN32
#include <windows.h>

#include <vector>
#endif

namespace montaja {

#ifdef _WIN32
std::string utf8ToAnsi(const std::string& utf8) {
  // A length of -1 makes the count include the terminator. A zero or negative count gives an empty
  // result.
  const int wideLength = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  if (wideLength <= 0) return std::string();
  std::vector<wchar_t> wide(wideLength + 1, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), wideLength);
  const int ansiLength =
      WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, nullptr, 0, nullptr, nullptr);
  if (ansiLength <= 0) return std::string();
  // The extra zeroed element keeps the buffer terminated, and the returned string stops at its
  // first NUL.
  std::vector<char> ansi(ansiLength + 1, '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, ansi.data(), ansiLength, nullptr, nullptr);
  return std::string(ansi.data());
}
#else
std::string utf8ToAnsi(const std::string& utf8) { return utf8; }
#endif

}  // namespace montaja
