#include "compose/imaging/kept_images.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace montaja {

namespace {

// Smaller images come and go through the heap as they are: its own free
// lists serve them without the kernel.
constexpr std::size_t kSmallest = std::size_t{1} << 20;

// As many blocks as pictures are stretched at once: one drawn, one
// prepared ahead.
constexpr std::size_t kMostKept = 2;

struct Block {
  uchar* data;
  std::size_t size;
};

}  // namespace

// OpenCV's allocator interface over the kept blocks. It outlives its
// KeptImages while images made from it are alive: the last one to go
// deletes it.
class KeptImages::Shelf : public cv::MatAllocator {
 public:
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, std::size_t* step,
                         cv::AccessFlag, cv::UMatUsageFlags) const override {
    // Only create() comes here, never with memory of its own: continuous
    // steps, as OpenCV's own allocator works them out.
    CV_Assert(!data0);
    std::size_t total = CV_ELEM_SIZE(type);
    for (int i = dims - 1; i >= 0; --i) {
      if (step) step[i] = total;
      total *= sizes[i];
    }
    uchar* const data = take(total);
    cv::UMatData* u = new cv::UMatData(this);
    u->data = u->origdata = data;
    u->size = total;
    std::lock_guard<std::mutex> lock(mutex_);
    ++alive_;
    return u;
  }

  bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override {
    return u != nullptr;
  }

  void deallocate(cv::UMatData* u) const override {
    if (!u) return;
    CV_Assert(u->urefcount == 0 && u->refcount == 0);
    giveBack(u->origdata);
    delete u;
    bool last;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last = --alive_ == 0 && closed_;
    }
    if (last) delete this;
  }

  // The keeper is gone: the kept blocks are freed, and so is every block
  // given back from now on.
  void close() {
    bool last;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      freeKept([](const Block&) { return true; });
      last = alive_ == 0;
    }
    if (last) delete this;
  }

  std::size_t kept() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return kept_.size();
  }

 private:
  // The smallest kept block the size fits in; on a miss the kept blocks too
  // small for it are freed first, so that the heap may join them into it.
  uchar* take(std::size_t size) const {
    std::unique_lock<std::mutex> lock(mutex_);
    auto best = kept_.end();
    for (auto b = kept_.begin(); b != kept_.end(); ++b) {
      if (b->size >= size && (best == kept_.end() || b->size < best->size)) best = b;
    }
    Block block{nullptr, size};
    if (best != kept_.end()) {
      block = *best;
      kept_.erase(best);
    } else {
      freeKept([size](const Block& b) { return b.size < size; });
      lock.unlock();
      block.data = static_cast<uchar*>(cv::fastMalloc(size));
      lock.lock();
    }
    lent_[block.data] = block.size;
    return block.data;
  }

  void giveBack(uchar* data) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto lent = lent_.find(data);
    const Block block{data, lent->second};
    lent_.erase(lent);
    if (closed_ || block.size < kSmallest) {
      cv::fastFree(data);
      return;
    }
    kept_.push_back(block);
    if (kept_.size() <= kMostKept) return;
    const auto smallest = std::min_element(
        kept_.begin(), kept_.end(), [](const Block& a, const Block& b) { return a.size < b.size; });
    cv::fastFree(smallest->data);
    kept_.erase(smallest);
  }

  template <class Which>
  void freeKept(Which which) const {
    for (auto b = kept_.begin(); b != kept_.end();) {
      if (which(*b)) {
        cv::fastFree(b->data);
        b = kept_.erase(b);
      } else {
        ++b;
      }
    }
  }

  mutable std::mutex mutex_;
  mutable std::vector<Block> kept_;
  mutable std::unordered_map<uchar*, std::size_t> lent_;  // block sizes of images alive
  mutable std::size_t alive_ = 0;
  bool closed_ = false;
};

KeptImages::KeptImages(bool keeping) : shelf_(keeping ? new Shelf : nullptr) {}

KeptImages::~KeptImages() {
  if (shelf_) shelf_->close();
}

void KeptImages::create(cv::Mat& image, int rows, int cols, int type) const {
  image.release();
  image.allocator = shelf_;
  try {
    image.create(rows, cols, type);
  } catch (...) {
    image.allocator = nullptr;
    throw;
  }
  // Only this image's memory comes from the shelf, not what a copy of it
  // creates later.
  image.allocator = nullptr;
}

std::size_t KeptImages::keptBlocks() const { return shelf_ ? shelf_->kept() : 0; }

void createImage(cv::Mat& image, int rows, int cols, int type, const KeptImages* kept) {
  if (kept) {
    kept->create(image, rows, cols, type);
  } else {
    image.create(rows, cols, type);
  }
}

}  // namespace montaja
