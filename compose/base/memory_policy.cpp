#include "compose/base/memory_policy.h"

// Before the test for glibc, which its headers define.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace montaja {

#ifdef __GLIBC__
namespace {

// Room for a large page's pictures, working images and files; the kernel
// backs it only where it is touched. A page that needs more grows the heap
// beyond it in ordinary pages.
constexpr std::size_t kHeapRoom = std::size_t{256} << 20;

// The room's pages, once reserved; written before any other thread starts.
struct Room {
  void* start = nullptr;
  std::size_t size = 0;
};
Room room;

// Grows the heap by its room at once, and asks for large pages for it.
void reserveHeapRoom() {
  mallopt(M_TOP_PAD, static_cast<int>(kHeapRoom));
  char* const before = static_cast<char*>(sbrk(0));
  void* volatile grown = std::malloc(1 << 20);  // volatile: the pair must not be elided
  std::free(grown);
  char* const after = static_cast<char*>(sbrk(0));
  mallopt(M_TOP_PAD, 128 << 10);  // glibc's default again for later growth
  constexpr std::uintptr_t kPage = 4096;
  const auto start = (reinterpret_cast<std::uintptr_t>(before) + kPage - 1) & ~(kPage - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(after) & ~(kPage - 1);
#ifdef MADV_HUGEPAGE
  // Advice only: where it is not taken the pages are the ordinary kind.
  if (end > start && madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE) == 0) {
    room = {reinterpret_cast<void*>(start), end - start};
  }
#endif
}

}  // namespace
#endif

void setMemoryPolicy() {
#ifdef __GLIBC__
  // Served by mmap, each picture would come back from the kernel freshly
  // zeroed, page fault by page fault: kept in one heap and never trimmed,
  // freed pages are reused, whichever thread frees and allocates them.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_ARENA_MAX, 1);
  reserveHeapRoom();
#endif
}

void preferOrdinaryPages() {
#if defined(__GLIBC__) && defined(MADV_NOHUGEPAGE)
  if (room.size != 0) madvise(room.start, room.size, MADV_NOHUGEPAGE);
#endif
}

}  // namespace montaja
