/*
 * Holds the process-wide console encoding, parses the environment value that picks it, and turns
 * text into UTF-8 for a UTF-8 console. consoleName converts a system name only while the encoding
 * in use is UTF-8. wellFormedUtf8 walks the text with characterLength and escapes each byte that
 * begins no well-formed character. The encoding is a plain global with no lock, so
 * setConsoleEncoding must run before any other thread reads it.
 */
#include "compose/base/console_text.h"

#include <cstddef>

#ifdef _WIN32
#include <windows.h>

#include <vector>
#endif

namespace montaja {
namespace {

// The default until setConsoleEncoding runs.
ConsoleEncoding encodingInUse = ConsoleEncoding::kCodePage936;

// The length of the well-formed UTF-8 character at `at` (RFC 3629: no
// overlong forms, surrogates or code points past U+10FFFF), 0 for none.
std::size_t characterLength(const std::string& text, std::size_t at) {
  // A position past the end reads as 0. No continuation range (0x80 and up) accepts 0, so a
  // character cut off by the end of the text gives 0.
  const auto byte = [&](std::size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
  };
  const unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  const auto follows = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
    return byte(i) >= low && byte(i) <= high;
  };
  // C0 and C1 fall through to 0, since they could only start overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) return follows(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // After E0 the second byte must be A0 to BF, which rules out overlong forms. After ED it must
    // be 80 to 9F, which rules out the surrogates.
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    return follows(1, low, high) && follows(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // After F0 the second byte must be 90 to BF, which rules out overlong forms. After F4 it must
    // be 80 to 8F, so nothing passes U+10FFFF.
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    return follows(1, low, high) && follows(2) && follows(3) ? 4 : 0;
  }
  return 0;
}

}  // namespace

bool consoleEncodingByEnvironment(const char* value, ConsoleEncoding& encoding) {
  const std::string text = value ? value : "";
  // Matching is exact, so "Utf-8" is refused and `encoding` is left untouched.
  if (text != "" && text != "utf-8" && text != "UTF-8") return false;
  encoding = text.empty() ? ConsoleEncoding::kCodePage936 : ConsoleEncoding::kUtf8;
  return true;
}

void setConsoleEncoding(ConsoleEncoding encoding) { encodingInUse = encoding; }

ConsoleEncoding consoleEncoding() { return encodingInUse; }

#ifdef _WIN32
std::string systemTextAsUtf8(const std::string& text) {
  if (text.empty()) return text;
  const int size = static_cast<int>(text.size());
  // The first call only measures the length. Zero means the conversion failed, and the text is
  // then returned as given.
  const int wideLength = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (wideLength <= 0) return text;
  std::vector<wchar_t> wide(wideLength);
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), wideLength);
  const int utf8Length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  if (utf8Length <= 0) return text;
  std::string utf8(utf8Length, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, &utf8[0], utf8Length, nullptr, nullptr);
  return utf8;
}
#else
std::string systemTextAsUtf8(const std::string& text) { return text; }
#endif

std::string consoleName(const std::string& name) {
  return encodingInUse == ConsoleEncoding::kUtf8 ? systemTextAsUtf8(name) : name;
}

std::string wellFormedUtf8(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = characterLength(text, at);
    if (length > 0) {
      shown.append(text, at, length);
      at += length;
    } else {
      // Example: a lone 0xC3 at the end becomes the four characters \xC3, and the scan resumes at
      // the next byte, so a single bad byte never swallows its neighbours.
      const auto byte = static_cast<unsigned char>(text[at++]);
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    }
  }
  return shown;
}

}  // namespace montaja
