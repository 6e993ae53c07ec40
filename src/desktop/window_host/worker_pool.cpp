#include "desktop/window_host/worker_pool.h"

#include "desktop/window_host/guarded.h"
#include "platform/daemon_steps.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace ovrana::window_host {

struct WorkerPool::Queue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::function<void()>> waiting;
  bool stopping = false;
};

void WorkerPool::work_until_stopped(const std::shared_ptr<Queue>& queue) {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(queue->mutex);
      queue->changed.wait(lock, [&] { return queue->stopping || !queue->waiting.empty(); });
      if (queue->stopping) return;
      work = std::move(queue->waiting.front());
      queue->waiting.pop_front();
    }
    tolerated("pooled work", work);
  }
}

WorkerPool::WorkerPool(std::size_t threads) : queue_(std::make_shared<Queue>()) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([queue = queue_] { work_until_stopped(queue); });
}

WorkerPool::~WorkerPool() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
    dropped.swap(queue_->waiting);
  }
  queue_->changed.notify_all();
  for (auto& thread : threads_) {
    if (thread.get_id() != std::this_thread::get_id()) {
      thread.join();
    } else {
      // The pool's last owner let go inside the pool's own work: this thread ends once that work
      // returns, and a counted step joins it then.
      daemon_steps::start([thread = std::make_shared<std::thread>(std::move(thread))] { thread->join(); });
    }
  }
}

void WorkerPool::submit(std::function<void()> work) {
  // The work may end the pool before this returns.
  const std::shared_ptr<Queue> queue = queue_;
  {
    std::lock_guard lock(queue->mutex);
    queue->waiting.push_back(std::move(work));
  }
  queue->changed.notify_one();
}

}  // namespace ovrana::window_host
