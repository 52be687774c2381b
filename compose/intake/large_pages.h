#pragma once
// Asks the system for 2 MiB pages for a large block before its first touch:
// one page fault instead of 512. Advice only; where it is not taken (another
// system, or pages already touched) the memory is the ordinary kind.

#include <cstddef>

namespace montaja {

// Blocks under a few megabytes are left alone: their rounding would cost
// more than it saves.
void adviseLargePages(void* data, std::size_t size);

}  // namespace montaja
