// The main window's bridge object on the in-memory window host: each operation
// as a page reaches it, the fallbacks to the host's own operations, and which
// documents may call it at all.
#include "core/app_state.h"
#include "core/config.h"
#include "desktop/window_host/fake/fake_host.h"
#include "main/window/api.h"
#include "stdout_capture.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace ovrana {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using window_host::BridgeCaller;
using window_host::FakeHost;
using window_host::FakeWindow;

// The origin of the client's own local pages. Calls from its shell page are the ones the tests
// expect to go through.
constexpr const char* kLocalOrigin = "http://127.0.0.1:27700";

// Each test gets a temporary config root, a fresh bridge object reading that config, and an
// in-memory host. The bridge has no window of its own until bind is called.
struct BridgeFixture : ::testing::Test {
  testing::TempDir root;
  config::Config cfg{root.path()};
  std::shared_ptr<OvranaWindowApi> api = std::make_shared<OvranaWindowApi>(cfg);
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();

  // Opens a window on the fake host whose bridge is the fixture's api, callable from the listed
  // origins. An empty URL makes a window from inline HTML instead.
  std::shared_ptr<FakeWindow> open(const std::string& url = std::string(kLocalOrigin) + "/oc/shell",
                                   std::vector<std::string> origins = {kLocalOrigin}) {
    window_host::WindowParams params;
    params.url = url;
    if (url.empty()) params.html = "<p>shell</p>";
    params.bridge = api;
    params.bridge_origins = std::move(origins);
    return std::static_pointer_cast<FakeWindow>(host->create_window(params));
  }
  // A call from the client's shell page, as its title bar makes them.
  static window_host::BridgeReply call(const std::shared_ptr<FakeWindow>& page, const std::string& method,
                                       const Json& args) {
    // The caller is the shell page on the local origin, in the top frame.
    return page->call_bridge(method, args, {kLocalOrigin, std::string(kLocalOrigin) + "/oc/shell", true});
  }
  // How often the fake host recorded an operation of that name, such as "destroy".
  int count(const std::string& call) const {
    const auto names = host->call_names();
    return static_cast<int>(std::count(names.begin(), names.end(), call));
  }
};

TEST_F(BridgeFixture, BeforeBindEveryWindowOperationActsAsIfThereWereNoWindow) {
  const auto page = open();
  const struct {
    const char* method;
    Json expected;
  } cases[] = {
      {"escape_iframe_login_loop", {{"success", false}, {"message", "window not found"}}},
      {"start_window_resize", {{"success", false}}},
      {"snap_window", {{"success", false}}},
      {"is_window_maximized", {{"success", true}, {"maximized", false}}},
      {"minimize_window", {{"success", true}}},
      {"maximize_window", {{"success", true}}},
      {"titlebar_double_click", {{"success", true}}},
      {"start_window_drag", {{"success", true}}},
      {"sync_window_state", {{"success", true}}},
  };
  for (const auto& c : cases) {
    // No bind has happened, so none of these calls finds a window. Queries report a default and
    // most actions report success without doing anything, while escape, resize and snap report
    // failure.
    const auto reply = call(page, c.method, Json::array());
    ASSERT_TRUE(reply.resolved) << c.method << ": " << reply.error;
    EXPECT_EQ(reply.result, c.expected) << c.method;
  }
  // None of those calls reached the host as a navigation, minimise, maximise or destroy.
  EXPECT_EQ(count("navigate") + count("minimize") + count("maximize") + count("destroy"), 0);
}

TEST_F(BridgeFixture, AuthTraceKeepsEightHundredCharactersAndMarksTheCut) {
  const auto page = open();
  const std::string exact(800, 'a');
  // Characters, not bytes: 801 two-byte characters are cut after the 800th.
  std::string umlauts;
  // Each two-byte sequence is one character, so 800 of them are 1600 bytes, which is where the
  // expected log line is cut.
  for (int i = 0; i < 801; ++i) umlauts += "\xc3\xbc";
  const struct {
    Json message;
    std::string logged;
  } cases[] = {
      {exact, exact},
      {exact + "b", exact + "..."},
      {umlauts, umlauts.substr(0, 1600) + "..."},
      {"  padded  ", "padded"},
      {nullptr, ""},
  };
  // Blanks at either end are trimmed and a null message logs as empty, yet every call still
  // reports success.
  for (const auto& c : cases) {
    testing::StdoutCapture out;
    const auto reply = call(page, "log_auth_trace", Json::array({c.message}));
    ASSERT_TRUE(reply.resolved);
    EXPECT_EQ(reply.result, Json({{"success", true}}));
    const std::string line = out.wait_for_line("[OvranaAuthTrace ", std::chrono::seconds(5));
    ASSERT_FALSE(line.empty());
    // "[OvranaAuthTrace HH:MM:SS] message"
    ASSERT_GE(line.size(), 27u);
    EXPECT_EQ(line[19], ':');
    EXPECT_EQ(line.substr(27), c.logged);
  }
}

TEST_F(BridgeFixture, MaximizeFallsBackToTheHostsStateWhenTheNativeToggleCannot) {
  const auto page = open();
  // Binding gives the bridge this page as its window. Without it, the calls below would behave as
  // in the first test.
  api->bind(page, kLocalOrigin);
  testing::StdoutCapture out;
  // The first call moves the host's own state to maximized. The second returns it to normal
  // through exactly one host restore.
  EXPECT_TRUE(call(page, "maximize_window", Json::array()).resolved);
  EXPECT_EQ(page->state(), "maximized");
  EXPECT_FALSE(out.wait_for_line("[OvranaUI] maximize_window done in ", std::chrono::seconds(5)).empty());
  EXPECT_TRUE(call(page, "maximize_window", Json::array()).resolved);
  EXPECT_EQ(page->state(), "normal");
  EXPECT_EQ(count("restore"), 1);
  // No window handle exists on this host: the caption double-click maximises instead.
  EXPECT_EQ(call(page, "titlebar_double_click", Json::array()).result, Json({{"success", true}}));
  EXPECT_EQ(page->state(), "maximized");
  EXPECT_EQ(call(page, "minimize_window", Json::array()).result, Json({{"success", true}}));
  EXPECT_EQ(page->state(), "minimized");
  // Resizing has no host fallback here, so it reports failure even after bind.
  EXPECT_EQ(call(page, "start_window_resize", Json::array({"left"})).result, Json({{"success", false}}));
}

TEST_F(BridgeFixture, EscapeLoadsTheTargetOrAFreshEntryUrlAtTopLevel) {
  const auto page = open();
  // The origin given to bind is padded with blanks, and so is the target URL; both come out
  // trimmed.
  api->bind(page, "  " + std::string(kLocalOrigin) + "  ");
  const auto given = call(page, "escape_iframe_login_loop", Json::array({" https://id.example/login "}));
  EXPECT_EQ(given.result, Json({{"success", true}, {"url", "https://id.example/login"}}));
  EXPECT_EQ(page->current_url(), "https://id.example/login");

  // Without a target the page goes to a new local chat URL. Its _oc_page_ts value is not fixed by
  // the test, so only the prefix is compared.
  const auto entry = call(page, "escape_iframe_login_loop", Json::array());
  ASSERT_TRUE(entry.resolved);
  const std::string url = entry.result.value("url", "");
  EXPECT_THAT(url, StartsWith(std::string(kLocalOrigin) + "/chat?_oc_page_ts="));
  EXPECT_EQ(page->current_url(), url);
}

TEST_F(BridgeFixture, PreferredModelIsStoredTrimmedOnlyWhenItChanges) {
  const auto page = open();
  // Written with blanks straight into the config; the getter returns it trimmed.
  ASSERT_TRUE(cfg.set("preferred_model_id", " m-1 "));
  EXPECT_EQ(call(page, "get_preferred_model", Json::array()).result, Json({{"success", true}, {"model_id", "m-1"}}));
  EXPECT_TRUE(call(page, "set_preferred_model", Json::array({" m-2 "})).resolved);
  EXPECT_EQ(cfg.get("preferred_model_id"), "m-2");

  // Padded blanks around the stored id: nothing is written.
  std::filesystem::remove(cfg.file_path());
  EXPECT_TRUE(call(page, "set_preferred_model", Json::array({"  m-2\t"})).resolved);
  EXPECT_FALSE(std::filesystem::exists(cfg.file_path()));
  EXPECT_EQ(call(page, "get_preferred_model", Json::array()).result, Json({{"success", true}, {"model_id", "m-2"}}));

  // An empty id clears the choice.
  EXPECT_TRUE(call(page, "set_preferred_model", Json::array()).resolved);
  EXPECT_EQ(cfg.get("preferred_model_id"), "");
}

TEST_F(BridgeFixture, APreferredModelThatCannotBeWrittenRejectsTheCall) {
  const auto page = open();
  // Not even root can put a file where a folder stands.
  std::filesystem::remove(cfg.file_path());
  // A directory at the config file's path makes the write fail. The failure reaches the page as a
  // settled but rejected call with an error text.
  std::filesystem::create_directory(cfg.file_path());
  const auto reply = call(page, "set_preferred_model", Json::array({"m-9"}));
  ASSERT_TRUE(reply.settled);
  EXPECT_FALSE(reply.resolved);
  EXPECT_FALSE(reply.error.empty());
}

TEST_F(BridgeFixture, OnlyTheClientsAndTheServicesDocumentsReachTheBridge) {
  // Made active for this test and cleared again at its end, so other tests start without an active
  // host.
  window_host::set_active_host(host);
  const auto page = open(std::string(kLocalOrigin) + "/oc/shell", {kLocalOrigin, "https://app.ovrana.example"});
  api->bind(page, kLocalOrigin);
  const struct {
    BridgeCaller caller;
    bool allowed;
  } cases[] = {
      {{kLocalOrigin, std::string(kLocalOrigin) + "/oc/shell", true}, true},
      {{kLocalOrigin, std::string(kLocalOrigin) + "/chat", false}, true},
      {{"https://app.ovrana.example", "https://app.ovrana.example/chat", false}, true},
      {{"https://evil.example", "https://evil.example/", false}, false},
      {{"http://127.0.0.1:8080", "http://127.0.0.1:8080/", false}, false},
      {{"null", "about:blank", false}, false},
      // Only a window made from HTML has a top document at about:blank of its own.
      {{"null", "about:blank", true}, false},
  };
  // A page from a listed origin is let through both in a frame and at the top. A different origin
  // is refused, and so is the same host on another port and a framed about:blank document with the
  // "null" origin. The top about:blank case is refused too, because this window was opened from a
  // URL.
  for (const auto& c : cases) {
    const auto reply = page->call_bridge("is_window_maximized", Json::array(), c.caller);
    ASSERT_TRUE(reply.settled) << c.caller.origin;
    EXPECT_EQ(reply.resolved, c.allowed) << c.caller.origin << (c.caller.top_frame ? " top" : " frame");
  }
  testing::StdoutCapture out;
  // A refused close_window must have no effect: no close, no stop flag, no destroy. The page gets
  // only an error, and the refusal is logged with the origin.
  const auto refused =
      page->call_bridge("close_window", Json::array(), {"https://evil.example", "https://evil.example/ad", false});
  EXPECT_FALSE(refused.resolved);
  EXPECT_THAT(refused.error, HasSubstr("not available"));
  EXPECT_FALSE(out.wait_for_line("refused for origin https://evil.example", std::chrono::seconds(5)).empty());
  EXPECT_FALSE(page->closed());
  EXPECT_FALSE(app_state::STOP_POLL.is_set());
  EXPECT_EQ(count("destroy"), 0);

  // A window made from inline HTML accepts its own top document at about:blank, but still refuses
  // such a document in a frame.
  const auto html_window = open("", {kLocalOrigin});
  EXPECT_TRUE(html_window->call_bridge("sync_window_state", Json::array(), {"null", "about:blank", true}).resolved);
  EXPECT_FALSE(html_window->call_bridge("sync_window_state", Json::array(), {"null", "about:blank", false}).resolved);
  window_host::set_active_host(nullptr);
}

// Last: the stop flag it sets stays set for the rest of the process.
TEST_F(BridgeFixture, CloseDestroysEveryOtherWindowFirstThenTheMainOneAndStopsTheTunnel) {
  window_host::set_active_host(host);
  const auto page = open();
  window_host::WindowParams hidden;
  hidden.url = "https://render.example/";
  hidden.hidden = true;
  // A hidden window the page never bound, which close_window must still destroy, and before the
  // main page.
  const auto renderer = host->create_window(hidden);
  api->bind(page, kLocalOrigin);
  EXPECT_EQ(call(page, "close_window", Json::array()).result, Json({{"success", true}}));
  EXPECT_TRUE(app_state::STOP_POLL.is_set());
  EXPECT_TRUE(renderer->closed());
  EXPECT_TRUE(page->closed());
  EXPECT_TRUE(host->windows().empty());
  std::vector<std::string> destroyed;
  for (const auto& call : host->calls()) {
    if (call.value("call", "") == "destroy") destroyed.push_back(call.value("window", ""));
  }
  EXPECT_EQ(destroyed, (std::vector<std::string>{renderer->uid(), page->uid()}));
  window_host::set_active_host(nullptr);
}

}  // namespace
}  // namespace ovrana
