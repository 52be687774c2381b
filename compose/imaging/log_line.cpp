/*
 * Writes the loader's log lines to standard output and refusal notes to standard error.
 */
#include "compose/imaging/log_line.h"

#include <cstdio>

namespace montaja {

void logLine(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void noteLine(const std::string& path, const std::string& text) {
  // Unlike logLine, this does not flush.
  std::fprintf(stderr, "montaja: %s: %s\n", path.c_str(), text.c_str());
}

}  // namespace montaja
