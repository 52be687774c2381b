/*
 * Hints the kernel to back a block of at least 2 MiB with huge pages, narrowing the range to the
 * whole 4096-byte pages inside it; on other systems the call does nothing.
 */
#include "compose/intake/large_pages.h"

#include <cstdint>
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace montaja {

void adviseLargePages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::size_t kLarge = 2 << 20;
  constexpr std::uintptr_t kPage = 4096;
  if (size < kLarge) return;
  // The start rounds up and the end rounds down, so only whole pages of the block are advised:
  // data at 0x1010 with size 3 MiB gives 0x2000 to 0x301000.
  const auto start = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kPage - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#endif
}

}  // namespace montaja
