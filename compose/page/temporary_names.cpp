/*
 * Builds temporary file names from nested stems: hostStem, then scopeStem, then processStem, each
 * adding one part and a dash. temporaryNameOf takes a scope stem and splits the rest of a name
 * back into a process id, a start time and a tag.
 */
#include "compose/page/temporary_names.h"

#include <cstdio>

namespace montaja {
namespace {

// ASCII only, whatever the locale.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetterOrDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool allOf(const std::string& text, bool (*test)(char)) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!test(c)) return false;
  }
  return true;
}

// A number written as this code writes it: no leading zero, at most
// `digits` digits.
bool readNumber(const std::string& text, std::size_t digits, unsigned long long& number) {
  // With at most 9 or 19 digits, stoull cannot overflow, and a 9-digit process id fits any
  // unsigned long.
  if (!allOf(text, isDigit) || (text[0] == '0' && text.size() > 1) || text.size() > digits) {
    return false;
  }
  number = std::stoull(text);
  return true;
}

}  // namespace

std::string hostStem(const std::string& hostName) {
  std::string stem = ".montaja-";
  for (const char c : hostName) {
    // Escaping '-' keeps the dash separators unambiguous, so "my-host" becomes
    // ".montaja-my%2Dhost-". escaped holds '%', two hex digits and the terminator.
    if (isLetterOrDigit(c) || c == '.' || c == '_') {
      stem += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      stem += escaped;
    }
  }
  return stem + "-";
}

std::string scopeStem(const std::string& hostStem, const std::string& scope) {
  return hostStem + scope + "-";
}

std::string processStem(const std::string& scopeStem, unsigned long pid,
                        unsigned long long start) {
  return scopeStem + std::to_string(pid) + "-" + std::to_string(start) + "-";
}

bool temporaryNameOf(const std::string& name, const std::string& scopeStem, unsigned long& pid,
                     unsigned long long& start) {
  if (name.compare(0, scopeStem.size(), scopeStem) != 0) return false;
  // With stem ".montaja-h-s-", the name ".montaja-h-s-12-345-ab" leaves "12-345-ab", giving pid
  // 12, start 345 and tag "ab". An empty tag, a tag containing a dash, or pid 0 fails.
  const std::string rest = name.substr(scopeStem.size());
  const auto first = rest.find('-');
  const auto second = first == std::string::npos ? first : rest.find('-', first + 1);
  if (second == std::string::npos) return false;
  unsigned long long id = 0;
  if (!readNumber(rest.substr(0, first), 9, id) || id == 0 ||
      !readNumber(rest.substr(first + 1, second - first - 1), 19, start) ||
      !allOf(rest.substr(second + 1), isLetterOrDigit)) {
    return false;
  }
  pid = static_cast<unsigned long>(id);
  return true;
}

}  // namespace montaja
