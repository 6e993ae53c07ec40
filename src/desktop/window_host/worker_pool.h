#pragma once
// A fixed number of threads taking work from one queue: whoever keeps the pool
// owns them and joins them when it goes. Work beyond the threads waits in the
// queue and starts in the order it came.
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace ovrana::window_host {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads);
  // Takes no more work, drops the work that has not started and waits for the
  // work under way.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Never waits: the work runs once a thread is free. What it throws is logged.
  void submit(std::function<void()> work);

 private:
  struct Queue;
  static void work_until_stopped(const std::shared_ptr<Queue>& queue);

  // Shared with the threads, which may outlive the pool by the end of their own work.
  std::shared_ptr<Queue> queue_;
  std::vector<std::thread> threads_;
};

}  // namespace ovrana::window_host
