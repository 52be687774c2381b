/*
 * Opens ICC bytes within bounds, asks lcms2 for the description tag as wide units sized by a first
 * query, and turns those units into UTF-8, joining surrogate pairs and replacing stray units with
 * U+FFFD.
 */
#include "compose/colour/profile_description.h"

#include <cwchar>

#include "compose/colour/lcms_handles.h"

namespace montaja {
namespace {

// Picks one to four bytes by the code point's range; U+00E9 gives C3 A9 (0xC0 | 3, then 0x80 |
// 0x29).
void appendUtf8(char32_t code, std::string& text) {
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xC0 | code >> 6);
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    text += static_cast<char>(0xE0 | code >> 12);
    text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | code >> 18);
    text += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool isHighSurrogate(char32_t code) { return code >= 0xD800 && code <= 0xDBFF; }
bool isLowSurrogate(char32_t code) { return code >= 0xDC00 && code <= 0xDFFF; }

// lcms2 hands over the profile's UTF-16 units one a wchar_t, whatever its
// width: pairs are joined here, and a unit left alone, or a code point past
// Unicode's, becomes U+FFFD.
std::string utf8Of(const std::wstring& units) {
  std::string text;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t code = static_cast<char32_t>(units[i]);
    if (isHighSurrogate(code) && i + 1 < units.size() &&
        isLowSurrogate(static_cast<char32_t>(units[i + 1]))) {
      // Joins a pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // U+1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char32_t>(units[++i]) - 0xDC00);
    } else if (isHighSurrogate(code) || isLowSurrogate(code) || code > 0x10FFFF) {
      code = 0xFFFD;
    }
    appendUtf8(code, text);
  }
  return text;
}

}  // namespace

std::string profileDescription(const std::vector<unsigned char>& icc) {
  std::string why;
  const BoundedProfile profile = openBoundedProfile(icc, why);
  if (!profile) return std::string();
  // With no buffer, the call only reports how many bytes the description needs.
  const cmsUInt32Number bytes =
      cmsGetProfileInfo(profile.get(), cmsInfoDescription, "en", "US", nullptr, 0);
  if (bytes < sizeof(wchar_t)) return std::string();
  std::wstring units(bytes / sizeof(wchar_t), L'\0');
  cmsGetProfileInfo(profile.get(), cmsInfoDescription, "en", "US", &units[0], bytes);
  // Cuts at the first null, so any terminator counted in `bytes` is not converted.
  units.resize(std::wcslen(units.c_str()));
  return utf8Of(units);
}

}  // namespace montaja
