// The title bar injection with retry over the in-memory window host: when a run
// stops, what counts as a failed attempt, and that it stays silent.
#include "main/window/titlebar_injection.h"
#include "desktop/window_host/fake/fake_host.h"
#include "stdout_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

namespace ovrana::titlebar_injection {
namespace {

using namespace std::chrono_literals;
using window_host::FakeHost;
using window_host::FakeWindow;

// Each test gets its own fake host and one window; attempts() reads that host's recorded calls, so
// it counts every evaluation made on the host so far, across runs.
class TitlebarInjection : public ::testing::Test {
 protected:
  void SetUp() override { window_ = host_.create_window({}); }

  // Every attempt's script, in order.
  std::vector<std::string> attempts() const {
    std::vector<std::string> scripts;
    // Only evaluate_js calls are attempts; every other recorded call is skipped.
    for (const auto& call : host_.calls())
      if (call.at("call") == "evaluate_js") scripts.push_back(call.at("script").get<std::string>());
    return scripts;
  }

  FakeHost host_;
  std::shared_ptr<window_host::Window> window_;
};

TEST_F(TitlebarInjection, StopsAtTheFirstAnswerThatTheMarkerExists) {
  // Per the table, true, 1, "TRUE" and "1" end the run at once, while false, 0, "yes", null and 2
  // do not, so all three allowed attempts are used.
  const struct {
    Json answer;
    size_t attempts;
  } cases[] = {
      {true, 1}, {"TRUE", 1}, {1, 1}, {"1", 1}, {false, 3}, {0, 3}, {"yes", 3}, {nullptr, 3}, {2, 3},
  };
  // A fresh host for each row keeps the evaluation count to that row's run alone.
  for (const auto& c : cases) {
    FakeHost host;
    host.set_script_handler([&](const FakeWindow&, const std::string&) { return c.answer; });
    const auto window = host.create_window({});
    // At most 3 attempts, with no delay between them.
    inject_with_retry(*window, "bar()", 3, 0ms, "oc-page-shell-style");
    size_t evaluated = 0;
    for (const auto& call : host.calls()) evaluated += call.at("call") == "evaluate_js";
    EXPECT_EQ(evaluated, c.attempts) << c.answer.dump();
  }
}

TEST_F(TitlebarInjection, EachAttemptRunsTheScriptThenAsksForTheMarker) {
  // The second run passes an empty marker, and the check below expects its script to look up
  // "oc-titlebar" in its place.
  inject_with_retry(*window_, "window.__bar = 'x';", 1, 0ms, "oc-page-shell-style");
  inject_with_retry(*window_, "window.__bar = 'y';", 1, 0ms, "");
  const auto scripts = attempts();
  ASSERT_EQ(scripts.size(), 2u);
  // The recorded script is exactly what attempt_script builds for the same inputs.
  EXPECT_EQ(scripts[0], attempt_script("window.__bar = 'x';", "oc-page-shell-style"));
  // In each script the injected text must come before the marker lookup, so the script runs before
  // the check asks for the marker.
  for (const auto& [script, text, marker] : {std::tuple{scripts[0], "window.__bar = 'x';", "\"oc-page-shell-style\""},
                                             std::tuple{scripts[1], "window.__bar = 'y';", "\"oc-titlebar\""}}) {
    const auto ran = script.find(text);
    const auto asked = script.find("getElementById(" + std::string(marker) + ")");
    ASSERT_NE(ran, std::string::npos);
    ASSERT_NE(asked, std::string::npos);
    EXPECT_LT(ran, asked);
  }
}

TEST_F(TitlebarInjection, MarkerAndScriptTextsAreNeverSubstitutedIntoEachOther) {
  // Each input holds the other's placeholder; finding both unchanged shows neither was replaced
  // after the other was put in, and the quote inside the marker arrives escaped with a backslash.
  const std::string script = attempt_script("var s = '__OC_MARKER_ID__';", "a\"b __OC_INJECTED_SCRIPT__");
  EXPECT_NE(script.find("var s = '__OC_MARKER_ID__';"), std::string::npos);
  EXPECT_NE(script.find("getElementById(\"a\\\"b __OC_INJECTED_SCRIPT__\")"), std::string::npos);
}

TEST_F(TitlebarInjection, AFailedEvaluationCountsAsAnAttemptAndTheRunGoesOn) {
  std::atomic<int> seen = 0;
  host_.set_script_handler([&](const FakeWindow&, const std::string&) -> Json {
    // The first two evaluations throw and the third answers true, so the run ends after 3 of the 5
    // allowed attempts.
    if (++seen < 3) throw window_host::ScriptError("no document yet");
    return true;
  });
  inject_with_retry(*window_, "bar()", 5, 0ms, "oc-titlebar");
  EXPECT_EQ(attempts().size(), 3u);
}

TEST_F(TitlebarInjection, AWindowWithoutTheMarkerUsesUpItsAttemptsSilently) {
  host_.set_script_handler([](const FakeWindow&, const std::string&) { return false; });
  testing::StdoutCapture capture;
  // Four failing attempts 10 ms apart; after destroy, the second run adds no evaluation, which
  // keeps the count at 4.
  inject_with_retry(*window_, "bar()", 4, 10ms, "oc-titlebar");
  window_->destroy();
  inject_with_retry(*window_, "bar()", 2, 0ms, "oc-titlebar");
  // A known line written after both runs marks the end of their output: once it is seen, the
  // capture must hold nothing else, so neither run printed anything.
  std::puts("end of the runs");
  std::fflush(stdout);
  ASSERT_FALSE(capture.wait_for_line("end of the runs", std::chrono::seconds(5)).empty());
  EXPECT_EQ(attempts().size(), 4u) << "a closed window answers no evaluation";
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"end of the runs"});
}

}  // namespace
}  // namespace ovrana::titlebar_injection
