// The title bar keep-alive over the in-memory window host and the simulated
// window layer: what one cycle does, and the two ways a loop ends.
#include "main/window/titlebar_keepalive.h"
#include "desktop/winapi/simulated/simulated_window_manager.h"
#include "desktop/winapi/winapi.h"
#include "desktop/window_host/fake/fake_host.h"
#include "platform/event.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <future>

namespace ovrana::titlebar_keepalive {
namespace {

using namespace std::chrono_literals;
using namespace winapi;
using window_host::FakeHost;
using window_host::FakeWindow;

// The maximised-state push a cycle is expected to post; counts look for this text in post_script
// calls.
constexpr const char* kSyncCall = "window._ocTitlebarSetMaximized(false)";

class TitlebarKeepalive : public ::testing::Test {
 protected:
  // The simulated window layer is installed process-wide for each test and removed in TearDown;
  // the default handler answers false to every evaluation, so the marker is never reported as
  // present.
  void SetUp() override {
    sim_ = std::make_shared<SimulatedWindowManager>();
    set_window_manager(sim_);
    host_.set_script_handler([](const FakeWindow&, const std::string&) { return false; });
  }
  void TearDown() override {
    // Setting the stop event before waiting lets every loop still running end, so TearDown does
    // not block; the window manager is cleared only after all loops are done.
    stop_.set();
    for (auto& loop : loops_) loop.wait();
    set_window_manager(nullptr);
  }

  // A host window with a native window behind its form, as the real host has.
  std::shared_ptr<window_host::Window> make_window(HWND* hwnd = nullptr) {
    auto window = host_.create_window({});
    // The creation record carries the host form's handle, so the simulated native window stands
    // behind that host window's form.
    const HWND made = sim_->create_window(
        {"OvranaForm", "", WS_OVERLAPPEDWINDOW, RECT{100, 100, 900, 700}, 0, window->form().handle()});
    if (hwnd) *hwnd = made;
    return window;
  }
  void start(std::shared_ptr<window_host::Window> window, std::chrono::milliseconds interval, bool frameless = false) {
    // Each loop runs on its own thread and holds the window by shared pointer while it runs;
    // futures are kept in start order, which is the index ended() takes.
    loops_.push_back(std::async(std::launch::async, [this, window, interval, frameless] {
      keepalive_loop(*window, "bar()", interval, "oc-titlebar", frameless, stop_);
    }));
  }
  // The calls of one window named `call` whose script contains `text`.
  int count(const std::shared_ptr<window_host::Window>& window, const std::string& call,
            const std::string& text) const {
    int n = 0;
    for (const auto& c : host_.calls()) {
      // A call counts only when its kind, its window's uid and its script text all match, so
      // windows sharing the host are counted apart.
      n += c.at("call") == call && c.at("window") == window->uid() &&
           c.at("script").get<std::string>().find(text) != std::string::npos;
    }
    return n;
  }
  int attempts(const std::shared_ptr<window_host::Window>& window) const {
    // An attempt is an evaluation that looks up the oc-titlebar marker.
    return count(window, "evaluate_js", "getElementById(\"oc-titlebar\")");
  }
  bool ended(size_t loop, std::chrono::milliseconds within) {
    return loops_[loop].wait_for(within) == std::future_status::ready;
  }

  FakeHost host_;
  std::shared_ptr<SimulatedWindowManager> sim_;
  Event stop_;
  std::vector<std::future<void>> loops_;
};

TEST_F(TitlebarKeepalive, EachCycleInjectsOnceAndPushesTheMaximisedState) {
  const auto window = make_window();
  start(window, 10ms);
  ASSERT_TRUE(
      testing::wait_until([&] { return attempts(window) >= 3 && count(window, "post_script", kSyncCall) >= 3; }));
  stop_.set();
  ASSERT_TRUE(ended(0, 5s));
  // The bounds let the push count trail the attempt count by at most one cycle once the loop has
  // stopped.
  const int cycles = attempts(window);
  EXPECT_GE(count(window, "post_script", kSyncCall), cycles - 1);
  EXPECT_LE(count(window, "post_script", kSyncCall), cycles);
}

TEST_F(TitlebarKeepalive, OnlyAFramelessWindowGetsItsBorderlessStyleBackEachCycle) {
  for (const bool frameless : {true, false}) {
    HWND hwnd = 0;
    const auto window = make_window(&hwnd);
    start(window, 10ms, frameless);
    ASSERT_TRUE(testing::wait_until([&] { return attempts(window) >= 2; }));
    // A cleared WS_CAPTION bit means the borderless style was put back, which must happen only in
    // the frameless pass.
    EXPECT_EQ((GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CAPTION) == 0, frameless) << frameless;
    // Destroying the window ends its loop, so the second pass starts on a fresh window.
    window->destroy();
  }
}

TEST_F(TitlebarKeepalive, TheStopEventEndsEveryLoopWithinOneInterval) {
  const auto first = make_window();
  const auto second = make_window();
  // Three loops, two on the same window, each with a 60 s interval: once all have done a cycle
  // they are waiting, so ending within 30 s shows the stop event cuts the wait short instead of
  // the interval running out.
  for (const auto& window : {first, first, second}) start(window, 60s);
  // Exactly two attempts on the first window and one on the second means every loop has finished
  // its first cycle.
  ASSERT_TRUE(testing::wait_until([&] { return attempts(first) == 2 && attempts(second) == 1; }));
  stop_.set();
  for (size_t loop = 0; loop < loops_.size(); ++loop) EXPECT_TRUE(ended(loop, 30s)) << loop;
}

TEST_F(TitlebarKeepalive, AClosedWindowEndsItsOwnLoopOnly) {
  const auto closing = make_window();
  const auto staying = make_window();
  start(closing, 10ms);
  start(staying, 10ms);
  ASSERT_TRUE(testing::wait_until([&] { return attempts(closing) >= 1; }));
  closing->destroy();
  ASSERT_TRUE(ended(0, 5s));
  // The stop event is still unset, so the first loop ended because its own window closed.
  EXPECT_FALSE(stop_.is_set());
  const int after_close = attempts(staying);
  ASSERT_TRUE(testing::wait_until([&] { return attempts(staying) > after_close; })) << "the other loop goes on";
  // A zero wait only reads whether the second loop's future is ready.
  EXPECT_FALSE(ended(1, 0ms));
}

TEST_F(TitlebarKeepalive, AFailingPageNeverEndsTheLoop) {
  host_.set_script_handler(
      [](const FakeWindow&, const std::string&) -> Json { throw window_host::ScriptError("page gone"); });
  const auto window = make_window();
  start(window, 10ms);
  // Every evaluation throws, yet attempts keep coming and the loop does not end.
  ASSERT_TRUE(testing::wait_until([&] { return attempts(window) >= 3; }));
  EXPECT_FALSE(ended(0, 0ms));
}

}  // namespace
}  // namespace ovrana::titlebar_keepalive
