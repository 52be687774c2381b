#include "compose/imaging/log_line.h"

#include <cstdio>

namespace montaja {

void logLine(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace montaja
