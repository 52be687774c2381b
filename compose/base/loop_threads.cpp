#include "compose/base/loop_threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <opencv2/core/parallel/parallel_backend.hpp>
#include <opencv2/core/utility.hpp>
#include <system_error>
#include <thread>
#include <vector>

namespace montaja {
namespace {

thread_local int threadNumber = 0;

class OwnThreadLoops : public cv::parallel::ParallelForAPI {
 public:
  ~OwnThreadLoops() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    posted_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  // OpenCV runs one loop at a time on threads (a loop inside a loop, or
  // beside one, runs on its caller alone); the lock keeps that true here.
  void parallel_for(int tasks, FN_parallel_for_body_cb_t body, void* data) override {
    std::lock_guard<std::mutex> call(callMutex_);
    startWorkers();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // A worker that woke late for the previous loop is done with it first.
      finished_.wait(lock, [this] { return busy_ == 0; });
      loop_ = Loop{tasks, body, data};
      next_.store(0);
      helpers_ = std::min<int>(static_cast<int>(workers_.size()), wanted_.load() - 1);
      ++generation_;
    }
    posted_.notify_all();
    runStripes(loop_);
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] { return busy_ == 0; });
  }

  int getThreadNum() const override { return threadNumber; }
  int getNumThreads() const override { return wanted_.load(); }
  int setNumThreads(int count) override { return wanted_.exchange(std::max(count, 1)); }
  const char* getName() const override { return "montaja"; }

 private:
  struct Loop {
    int tasks = 0;
    FN_parallel_for_body_cb_t body = nullptr;
    void* data = nullptr;
  };

  void runStripes(const Loop& loop) {
    for (int stripe = next_.fetch_add(1); stripe < loop.tasks; stripe = next_.fetch_add(1)) {
      loop.body(stripe, stripe + 1, loop.data);
    }
  }

  // As many of the wanted threads as start; once one fails, no more are
  // tried: the limit that stopped it holds for the rest of the run.
  void startWorkers() {
    const std::size_t wanted = static_cast<std::size_t>(wanted_.load() - 1);
    while (!startFailed_ && workers_.size() < wanted) {
      try {
        workers_.emplace_back([this, number = static_cast<int>(workers_.size()) + 1] {
          work(number);
        });
      } catch (const std::system_error&) {
        startFailed_ = true;
      } catch (const std::bad_alloc&) {
        startFailed_ = true;
      }
    }
  }

  void work(int number) {
    threadNumber = number;
    std::unique_lock<std::mutex> lock(mutex_);
    unsigned seen = generation_;
    for (;;) {
      posted_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      if (number > helpers_) continue;
      ++busy_;
      const Loop loop = loop_;
      lock.unlock();
      runStripes(loop);
      lock.lock();
      if (--busy_ == 0) finished_.notify_all();
    }
  }

  std::atomic<int> wanted_{1};
  std::mutex callMutex_;
  std::vector<std::thread> workers_;
  bool startFailed_ = false;

  std::mutex mutex_;
  std::condition_variable posted_, finished_;
  Loop loop_;
  std::atomic<int> next_{0};
  int helpers_ = 0;
  int busy_ = 0;
  unsigned generation_ = 0;
  bool stopping_ = false;
};

}  // namespace

void runParallelLoopsOnOwnThreads() {
  cv::parallel::setParallelForBackend(std::make_shared<OwnThreadLoops>());
}

}  // namespace montaja
