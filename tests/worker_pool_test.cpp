// The window host's bounded worker: a fixed number of threads, a queue in order,
// and an end that joins them.
#include "desktop/window_host/worker_pool.h"
#include "platform/daemon_steps.h"
#include "platform/event.h"
#include "stdout_capture.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace ovrana::window_host {
namespace {

using namespace std::chrono_literals;
using testing::wait_until;

// Work that blocks until released, counting how much of it runs at once.
struct HeldWork {
  Event released;
  std::atomic<int> running{0};
  std::atomic<int> most_at_once{0};
  std::atomic<int> finished{0};
  std::mutex mutex;
  std::vector<int> started;

  std::function<void()> item(int id) {
    return [this, id] {
      {
        std::lock_guard lock(mutex);
        started.push_back(id);
      }
      const int now = ++running;
      for (int most = most_at_once; now > most && !most_at_once.compare_exchange_weak(most, now);) {
      }
      released.wait_for(30s);
      --running;
      ++finished;
    };
  }
  std::vector<int> started_ids() {
    std::lock_guard lock(mutex);
    return started;
  }
};

TEST(WorkerPool, RunsAtMostItsThreadsAtOnceAndQueuesTheRestInOrder) {
  HeldWork work;
  WorkerPool pool(3);
  for (int id = 0; id < 10; ++id) pool.submit(work.item(id));
  ASSERT_TRUE(wait_until([&] { return work.running == 3; }));
  // Long enough for a fourth thread, were there one, to take the next item.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(work.running, 3);
  std::vector<int> first = work.started_ids();
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (std::vector<int>{0, 1, 2})) << "the first items in the queue start first";
  work.released.set();
  ASSERT_TRUE(wait_until([&] { return work.finished == 10; }));
  EXPECT_EQ(work.most_at_once, 3);
}

TEST(WorkerPool, ItsEndWaitsForTheWorkUnderWayAndDropsTheWorkNotStarted) {
  HeldWork work;
  auto pool = std::make_unique<WorkerPool>(1);
  pool->submit(work.item(0));
  pool->submit(work.item(1));
  ASSERT_TRUE(wait_until([&] { return work.running == 1; }));
  auto ended = std::async(std::launch::async, [&] { pool.reset(); });
  EXPECT_EQ(ended.wait_for(100ms), std::future_status::timeout) << "the end waits for the item under way";
  work.released.set();
  ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(work.finished, 1);
  EXPECT_EQ(work.started_ids(), std::vector<int>{0}) << "the queued item never ran";
}

TEST(WorkerPool, WorkThatThrowsLeavesItsThreadToTakeTheNext) {
  testing::StdoutCapture capture;
  Event after;
  WorkerPool pool(1);
  pool.submit([] { throw std::runtime_error("broken item"); });
  pool.submit([] { throw std::runtime_error("broken again"); });
  pool.submit([&] { after.set(); });
  ASSERT_TRUE(after.wait_for(10s));
  ASSERT_TRUE(capture.caught_up());
  // The first failure of the process is logged; this suite may have seen it already.
  EXPECT_LE(capture.count("[WindowHost] pooled work failed: broken item"), 1);
  EXPECT_EQ(capture.count("broken again"), 0) << "one line per kind of failure";
}

TEST(WorkerPool, ItsLastOwnerMayLetGoInsideItsOwnWork) {
  auto pool = std::make_shared<WorkerPool>(2);
  WorkerPool& same = *pool;
  Event let_go;
  same.submit([owner = std::move(pool), &let_go]() mutable {
    owner.reset();
    let_go.set();
  });
  ASSERT_TRUE(let_go.wait_for(10s));
  EXPECT_TRUE(daemon_steps::wait_until_idle(10s)) << "the worker that ended the pool is joined by a counted step";
}

}  // namespace
}  // namespace ovrana::window_host
