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

}  // namespace

std::string hostStem(const std::string& hostName) {
  std::string stem = ".montaja-";
  for (const char c : hostName) {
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

std::string processStem(const std::string& hostStem, unsigned long pid) {
  return hostStem + std::to_string(pid) + "-";
}

bool temporaryNameOf(const std::string& name, const std::string& hostStem, unsigned long& pid) {
  if (name.compare(0, hostStem.size(), hostStem) != 0) return false;
  const std::string rest = name.substr(hostStem.size());
  const auto dash = rest.find('-');
  if (dash == std::string::npos) return false;
  const std::string number = rest.substr(0, dash), tag = rest.substr(dash + 1);
  if (!allOf(number, isDigit) || number[0] == '0' || number.size() > 9 ||
      !allOf(tag, isLetterOrDigit)) {
    return false;
  }
  pid = std::stoul(number);
  return true;
}

}  // namespace montaja
