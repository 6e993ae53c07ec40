// The window host's front over the fake backend: bridge calls on the host's
// bounded workers, window events delivered in order off the caller's thread, and
// the one guarded path for what a step of someone else's throws.
#include "desktop/window_host/fake/fake_host.h"
#include "desktop/window_host/guarded.h"
#include "platform/daemon_steps.h"
#include "platform/event.h"
#include "stdout_capture.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ovrana::window_host {
namespace {

using namespace std::chrono_literals;
using testing::wait_until;

TEST(WindowHostBridge, CallsBeyondTheHostsWorkersWaitTheirTurnAndAllSettle) {
  // Every call blocks inside the handler until this event is set, so the number of handlers
  // running at once shows how many workers the host uses.
  Event released;
  std::atomic<int> running{0};
  std::atomic<int> most_at_once{0};
  WindowParams params;
  params.bridge = std::make_shared<BridgeObject>();
  params.bridge->add_method("hold", [&](const Json& args) {
    const int now = ++running;
    // This raises most_at_once to now unless it already holds at least now. When another thread
    // changes the value first, compare_exchange_weak fails and reloads most, and the loop checks
    // again.
    for (int most = most_at_once; now > most && !most_at_once.compare_exchange_weak(most, now);) {
    }
    // The 30s limit lets a handler return even if released is never set.
    released.wait_for(30s);
    --running;
    // Each call's index is echoed back, so every reply can be matched to its own call.
    return args.at(0);
  });
  FakeHost host;
  auto window = std::static_pointer_cast<FakeWindow>(host.create_window(params));

  // This is more than twice the worker count, so calls must queue. For example, 4 workers give 9
  // calls, and 5 of them have to wait.
  constexpr int kCalls = 2 * static_cast<int>(kBridgeWorkers) + 1;
  std::vector<std::future<BridgeReply>> replies;
  for (int i = 0; i < kCalls; ++i) {
    // call_bridge blocks until its reply arrives, so each call runs on its own async thread to
    // keep all of them in flight together.
    replies.push_back(std::async(std::launch::async, [&, i] {
      return window->call_bridge("hold", Json::array({i}), {}, std::chrono::seconds(30));
    }));
  }
  ASSERT_TRUE(wait_until([&] { return running == static_cast<int>(kBridgeWorkers); }));
  // Long enough for one more thread, were there one, to take a waiting call.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(running, static_cast<int>(kBridgeWorkers)) << "the other calls wait in the queue";
  // Once released, the held calls return and the queued ones pass through the same workers.
  released.set();
  for (int i = 0; i < kCalls; ++i) {
    const BridgeReply reply = replies[static_cast<std::size_t>(i)].get();
    EXPECT_TRUE(reply.resolved) << i << ": " << reply.error;
    EXPECT_EQ(reply.result, i);
  }
  // The peak is checked after every call has settled, so no later call can have raised it.
  EXPECT_EQ(most_at_once, static_cast<int>(kBridgeWorkers));
  window->destroy();
}

TEST(WindowHostEvents, HandlersRunInOrderOffTheCallersThreadAndAThrowIsLogged) {
  testing::StdoutCapture capture;
  FakeHost host;
  std::mutex mutex;
  std::vector<std::string> seen;
  const auto caller = std::this_thread::get_id();
  // This becomes true if any handler ever runs on the test's own thread.
  std::atomic<bool> on_caller_thread{false};
  const auto note = [&](const std::string& what) {
    if (std::this_thread::get_id() == caller) on_caller_thread = true;
    std::lock_guard lock(mutex);
    seen.push_back(what);
  };
  auto window = std::static_pointer_cast<FakeWindow>(host.create_window({}, [&](Window& w) {
    w.on_shown([&] { note("shown"); });
    // This handler throws and is registered before the other loaded handler. The expected sequence
    // still contains "loaded", so a throw does not stop the handlers after it.
    w.on_loaded([](const LoadResult&) { throw std::runtime_error("loaded handler broke"); });
    w.on_loaded([&](const LoadResult& result) { note(result.succeeded ? "loaded" : "failed: " + result.error); });
    w.on_closed([&] { note("closed"); });
  }));
  window->simulate_shown();
  window->simulate_loaded();
  window->simulate_loaded({false, "refused"});
  window->destroy();
  // The window is destroyed twice, yet the expected events hold "closed" only once.
  window->destroy();
  // Handlers are delivered as daemon steps, so seen is read only after all of them have finished.
  ASSERT_TRUE(daemon_steps::wait_until_idle(10s)) << "deliveries are counted steps";
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::string>{"shown", "loaded", "failed: refused", "closed"}));
  }
  EXPECT_FALSE(on_caller_thread);
  ASSERT_TRUE(capture.caught_up());
  // The log line names the failing window's uid, and exactly one such line appears.
  EXPECT_EQ(capture.count("[WindowHost] event handler of " + window->uid() + " failed: loaded handler broke"), 1);
}

TEST(WindowHostGuard, AFailureBecomesAStatusAndTheFirstOfEachKindIsLogged) {
  struct Case {
    std::function<void()> step;
    bool ok;
    const char* error;
  } cases[] = {
      {[] {}, true, ""},
      {[] { throw std::runtime_error("page gone"); }, false, "page gone"},
      {[] { throw 42; }, false, "an exception of unknown type"},
  };
  for (const Case& c : cases) {
    const Status status = guarded(c.step);
    EXPECT_EQ(status.ok, c.ok) << c.error;
    EXPECT_EQ(status.error, c.error);
  }

  // The log remembers kinds for the whole process: each run of this test names its own.
  static int run = 0;
  // A function-local static survives repeated runs in one process, for example with gtest_repeat,
  // so each run logs under a name not used before.
  const std::string what = "probe step " + std::to_string(++run);
  testing::StdoutCapture capture;
  EXPECT_TRUE(tolerated(what, [] {}));
  // tolerated returns true when the step succeeds and false when it throws.
  EXPECT_FALSE(tolerated(what, [] { throw std::runtime_error("first"); }));
  EXPECT_FALSE(tolerated(what, [] { throw std::runtime_error("second"); }));
  ASSERT_TRUE(capture.caught_up());
  EXPECT_EQ(capture.count("[WindowHost] " + what + " failed: first"), 1);
  // The second throw under the same name writes nothing, so the name appears in exactly one
  // failure line.
  EXPECT_EQ(capture.count(what + " failed"), 1) << "a step that keeps failing is logged once";
}

}  // namespace
}  // namespace ovrana::window_host
