// The chrome routines both windows share, on the in-memory window host with a
// scripted native chrome: the retry of a step that may come too early, and the
// first navigation that only one caller makes.
#include "desktop/window_host/fake/fake_host.h"
#include "main/window/chrome.h"
#include "recording_chrome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace ovrana::window_chrome {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using window_host::FakeHost;

// Both routines run whole on the caller's thread: the chrome's calls are recorded in order, unguarded.
NativeChrome recorded(std::vector<std::string>& calls) {
  // The returned chrome keeps a reference to calls, so the vector must outlive every use of that
  // chrome.
  return testing::recording_chrome([&calls](const std::string& name) { calls.push_back(name); });
}

TEST(ChromeRetry, WaitsForTheBarThenTriesTheStepUntilItIsDoneAndRepaints) {
  // Zero pauses keep the four cases instant, and eight attempts bound the case whose step never
  // succeeds.
  const RetryTimings timings{.attempts = 8,
                             .bar_waits = 4,
                             .bar_pause = 0ms,
                             .retry_pause = 0ms,
                             .early_attempts = 2,
                             .early_refresh_pause = 0ms};
  const struct {
    const char* name;
    // How many bar checks answer false before one answers true; 100 is more than the 4 bar waits,
    // so that case never sees the bar.
    int looks_without_bar;
    int refusals;  // first attempts at which the step answers false
    int throws;    // attempts after those at which it throws
    bool done;
    int refreshes;
    std::vector<std::string> trace;
  } cases[] = {
      {"bar there, done at once: repainted twice", 0, 0, 0, true, 2, {"0 done"}},
      {"no bar ever: tried once the waits are spent", 100, 0, 0, true, 1, {"4 done"}},
      {"refused, then failing, then done", 0, 1, 2, true, 1, {"1 failed: gone", "2 failed: gone", "3 done"}},
      {"never done", 0, 100, 0, false, 0, {}},
  };
  // One host serves every case, but each case gets a fresh window, chrome, call log and attempt
  // counter, so nothing carries over between rows.
  FakeHost host;
  for (const auto& c : cases) {
    const auto win = host.create_window({});
    std::vector<std::string> calls;
    NativeChrome chrome = recorded(calls);
    int tries = 0;
    // The step's answer depends only on its attempt number. For example, with refusals 1 and
    // throws 2, attempt 0 returns false, attempts 1 and 2 throw "gone", and attempt 3 returns
    // true.
    chrome.enable_custom_chrome = [&](window_host::Window&) {
      const int attempt = tries++;
      if (attempt < c.refusals) return false;
      if (attempt < c.refusals + c.throws) throw window_host::ScriptError("gone");
      return true;
    };
    // The first looks_without_bar checks answer false and every later check answers true.
    int looks = 0;
    std::vector<std::string> trace;
    // The member pointer chooses which chrome step is retried, the first lambda is the bar check,
    // and the second lambda receives each reported outcome.
    const bool done = retry_step(
        *win, chrome, &NativeChrome::enable_custom_chrome, timings,
        [&](window_host::Window&) { return looks++ >= c.looks_without_bar; },
        [&](int tried, const Status& outcome) {
          // The expected traces show that a plain false answer is never reported: in the third row
          // attempt 0 has no entry, and the never-done row has an empty trace.
          trace.push_back(std::to_string(tried) + (outcome ? " done" : " failed: " + outcome.error));
        });
    // The trace is set after the call, so it labels only the expectations that follow.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(done, c.done);
    // Only force_frame_refresh entries count. The done-at-once row expects two repaints, and the
    // other done rows expect one.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "force_frame_refresh"), c.refreshes);
    EXPECT_EQ(trace, c.trace);
    // A finished step is not tried again after success. A step that is never done uses exactly
    // timings.attempts, which is 8.
    EXPECT_EQ(tries, c.done ? c.refusals + c.throws + 1 : timings.attempts);
  }
}

TEST(FirstNavigation, OnlyTheFirstCallerOfAnOpenWindowReadiesTheFrameAndNavigates) {
  FakeHost host;
  std::vector<std::string> calls;
  const NativeChrome chrome = recorded(calls);
  // The started event is shared by every caller; an open window whose caller sets it is the one
  // that navigates.
  Event started;
  std::vector<std::string> outcomes;
  const auto navigate = [&](window_host::Window& win, const std::string& url) {
    // The 0ms delay makes the navigation immediate. Both listed steps run before the URL is
    // fetched, and the callback records whether the navigation succeeded.
    navigate_once(
        win, chrome, 0ms, started, {&NativeChrome::force_frame_refresh, &NativeChrome::nudge_window_size},
        [url] { return url; }, [&](const Status& navigated) { outcomes.push_back(navigated ? "ok" : "failed"); });
  };

  const auto closed = host.create_window({});
  // The window is destroyed before navigate is called, so this call must leave started unset for a
  // later open window.
  closed->destroy();
  navigate(*closed, "https://a.example/");
  EXPECT_FALSE(started.is_set()) << "a closed window leaves the navigation to another";

  const auto first = host.create_window({});
  const auto second = host.create_window({});
  navigate(*first, "https://b.example/");
  // By now started is set, so the second window neither runs the steps nor navigates.
  navigate(*second, "https://c.example/");
  EXPECT_EQ(first->current_url(), "https://b.example/");
  EXPECT_EQ(second->current_url(), "");
  // The frame steps ran exactly once, in the listed order, and only for the first window.
  EXPECT_THAT(calls, ElementsAre("force_frame_refresh", "nudge_window_size"));
  // The second caller reports no outcome at all, not even a failure.
  EXPECT_THAT(outcomes, ElementsAre("ok"));
}

}  // namespace
}  // namespace ovrana::window_chrome
