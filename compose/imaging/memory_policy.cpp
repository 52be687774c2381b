#include "compose/imaging/memory_policy.h"

#include <opencv2/core.hpp>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "compose/intake/large_pages.h"

namespace montaja {
namespace {

// The standard allocator, with the advice for large pictures before their
// first touch. Freeing goes to the standard allocator itself.
class LargePictureAllocator : public cv::MatAllocator {
 public:
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, std::size_t* step,
                         cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
    cv::UMatData* u = standard()->allocate(dims, sizes, type, data, step, flags, usage);
    if (u && !data) adviseLargePages(u->origdata, u->size);
    return u;
  }
  bool allocate(cv::UMatData* u, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
    return standard()->allocate(u, flags, usage);
  }
  void deallocate(cv::UMatData* u) const override { standard()->deallocate(u); }

 private:
  static cv::MatAllocator* standard() { return cv::Mat::getStdAllocator(); }
};

}  // namespace

void setMemoryPolicy() {
#ifdef __GLIBC__
  // Served by mmap, each picture would come back from the kernel freshly
  // zeroed, page fault by page fault: kept in one heap and never trimmed,
  // freed pages are reused, whichever thread frees and allocates them.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_ARENA_MAX, 1);
#endif
  static LargePictureAllocator allocator;
  cv::Mat::setDefaultAllocator(&allocator);
}

}  // namespace montaja
