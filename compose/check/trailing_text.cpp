/*
 * Skips white space and both kinds of comment after the root value, returning where any other text
 * starts.
 */
#include "compose/check/trailing_text.h"

namespace montaja {

std::size_t trailingText(const std::string& text, std::size_t end) {
  std::size_t at = end;
  while (at < text.size()) {
    const char c = text[at];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++at;
    } else if (text.compare(at, 2, "//") == 0) {
      // A line comment with no newline after it makes `at` npos, which ends the loop with npos.
      at = text.find('\n', at);
    } else if (text.compare(at, 2, "/*") == 0) {
      const std::size_t close = text.find("*/", at + 2);
      if (close == std::string::npos) return at;  // unclosed, the reader drops it unread
      at = close + 2;
    } else {
      return at;
    }
  }
  return std::string::npos;
}

}  // namespace montaja
