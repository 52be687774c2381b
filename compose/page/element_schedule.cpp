#include "compose/page/element_schedule.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "compose/page/page_element.h"

namespace montaja {

namespace {

std::atomic<int> preparingThreads{kByCores};

// Prepared elements wait in memory, one beyond the one drawn per preparing
// thread: a page's memory grows with the threads.
constexpr unsigned kMaxHelpers = 3;

std::string elementPath(unsigned index) {
  return "desc_file.elements[" + std::to_string(index) + "]";
}

class Schedule {
 public:
  Schedule(const std::vector<Json::Value>& elements, const ElementSite& site, unsigned helpers)
      : elements_(elements), site_(site), slots_(elements.size()),
        window_(helpers + 1) {
    startHelpers(helpers);
  }

  ~Schedule() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (auto& helper : helpers_) helper.join();
  }

  Schedule(const Schedule&) = delete;
  Schedule& operator=(const Schedule&) = delete;

  // Element `index` prepared, by another thread or ahead by this one; null
  // when it is this thread's to prepare and draw in its turn.
  std::unique_ptr<PreparedElement> take(unsigned index) {
    std::unique_lock<std::mutex> lock(mutex_);
    next_ = index;
    changed_.notify_all();
    for (;;) {
      Slot& slot = slots_[index];
      if (slot.state == Slot::kReady) return std::move(slot.prepared);
      if (slot.state == Slot::kFree) {
        slot.state = Slot::kTaken;
        return nullptr;
      }
      // Another thread is on it: prepare a later one meanwhile, or wait.
      if (!prepareOne(lock)) changed_.wait(lock);
    }
  }

 private:
  struct Slot {
    enum State { kFree, kTaken, kReady } state = kFree;
    std::unique_ptr<PreparedElement> prepared;
  };

  // As many of `count` helpers as the system lets start: with fewer (none
  // at all) the page is the same, only slower.
  void startHelpers(unsigned count) {
    try {
      helpers_.reserve(count);
      for (unsigned i = 0; i < count; ++i) helpers_.emplace_back([this] { help(); });
    } catch (const std::exception&) {
    }
  }

  // The first element within reach that nobody has taken, or none.
  bool freeSlot(unsigned& index) const {
    const unsigned end = std::min<std::size_t>(slots_.size(), std::size_t{next_} + window_);
    for (index = next_; index < end; ++index) {
      if (slots_[index].state == Slot::kFree) return true;
    }
    return false;
  }

  // Takes and prepares one element within reach; false when there is none.
  // The lock is released while preparing.
  bool prepareOne(std::unique_lock<std::mutex>& lock) {
    unsigned index;
    if (!freeSlot(index)) return false;
    slots_[index].state = Slot::kTaken;
    lock.unlock();
    std::unique_ptr<PreparedElement> prepared;
    try {
      prepared = std::make_unique<PreparedElement>(
          prepareElementAhead(elements_[index], siteOf(index)));
    } catch (const std::bad_alloc&) {
      // Left ready but empty: the element is prepared again in its turn,
      // where it meets the shortage, if at all, as it would have there.
    }
    lock.lock();
    slots_[index].prepared = std::move(prepared);
    slots_[index].state = Slot::kReady;
    changed_.notify_all();
    return true;
  }

  void help() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      if (!prepareOne(lock)) changed_.wait(lock);
    }
  }

  ElementSite siteOf(unsigned index) const {
    ElementSite site = site_;
    site.path = elementPath(index);
    return site;
  }

  const std::vector<Json::Value>& elements_;
  const ElementSite site_;
  std::vector<Slot> slots_;
  const unsigned window_;
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned next_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> helpers_;
};

unsigned helperCount(std::size_t elements) {
  const int count = preparingThreads.load();
  if (elements < 2 || count == 0) return 0;
  if (count > 0) return static_cast<unsigned>(count);
  const unsigned cores = std::thread::hardware_concurrency();
  return std::min(cores > 1 ? cores - 1 : 0, kMaxHelpers);
}

}  // namespace

void setPreparingThreads(int count) { preparingThreads.store(count); }

unsigned drawElementsInOrder(cv::Mat& canvas, const std::vector<Json::Value>& elements,
                             ElementSite& site) {
  const unsigned count = static_cast<unsigned>(elements.size());
  Schedule schedule(elements, site, helperCount(count));
  for (unsigned i = 0; i < count; ++i) {
    site.path = elementPath(i);
    const std::unique_ptr<PreparedElement> prepared = schedule.take(i);
    const int result = !prepared || prepared->inTurnOnly
                           ? drawElementInTurn(canvas, elements[i], site)
                           : drawPreparedElement(canvas, *prepared);
    if (result == -1) return i;
  }
  return count;
}

}  // namespace montaja
