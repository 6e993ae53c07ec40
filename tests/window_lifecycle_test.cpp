// The main window's shown and loaded handlers on the in-memory window host, with
// the native chrome recorded instead of run. The flags they share are
// process-wide, once per process: CTest runs each case in a process of its own.
#include "core/app_state.h"
#include "desktop/window_host/fake/fake_host.h"
#include "main/window/lifecycle.h"
#include "platform/daemon_steps.h"
#include "recording_chrome.h"
#include "short_timings.h"
#include "stdout_capture.h"
#include "test_support.h"
#include "wait_until.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace ovrana {
namespace {

using runtime::WindowMode;
using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using window_host::FakeHost;
using window_host::FakeWindow;

// This is the agent token given to the context. Both the tunnel start and the registration body
// must carry it unchanged.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef0123456789abcdef";
// This URL shares its host and port with runtime_base_url, so a page reporting it counts as a
// runtime page.
constexpr const char* kShellUrl = "http://127.0.0.1:27700/oc/shell";

struct LifeCycleFixture : ::testing::Test {
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  // The mutex guards chrome_calls and tunnel_starts, which the life cycle's background steps write
  // while the test thread reads them.
  std::mutex mutex;
  std::vector<std::string> chrome_calls;
  std::vector<std::string> tunnel_starts;
  // This is the page's answer to location.href; a test changes it before a load to stand for
  // another page.
  std::string href = kShellUrl;
  // It is atomic because the script handler reads it on the host's threads.
  std::atomic<bool> registration_fails{false};
  // When set, the page answers the cookie read only once it is set.
  std::shared_ptr<Event> cookie_gate;
  // Output is captured from construction onward, so lines logged while a window is created are
  // caught too.
  testing::StdoutCapture out;

  // The life cycle's delayed steps reach this fixture's recorders and host: they end first.
  void TearDown() override { EXPECT_TRUE(daemon_steps::wait_until_idle(seconds(30))); }

  void note(const std::string& call) {
    std::lock_guard lock(mutex);
    chrome_calls.push_back(call);
  }
  int chrome_count(const std::string& call) {
    std::lock_guard lock(mutex);
    return static_cast<int>(std::count(chrome_calls.begin(), chrome_calls.end(), call));
  }
  int tunnels() {
    std::lock_guard lock(mutex);
    return static_cast<int>(tunnel_starts.size());
  }
  // Only evaluate_js calls whose script text contains the given text are counted, across every
  // window on the host.
  int scripts_with(const std::string& text) {
    int n = 0;
    for (const auto& call : host->calls()) {
      if (call.value("call", "") == "evaluate_js" && call.value("script", "").find(text) != std::string::npos) ++n;
    }
    return n;
  }

  // The mode sets three options: frameless only in Frameless mode, and a custom titlebar in every
  // mode except Native.
  std::shared_ptr<window_lifecycle::Context> context(WindowMode mode, bool persistent_shell) {
    auto c = std::make_shared<window_lifecycle::Context>();
    c->options.WINDOW_MODE = mode;
    c->options.USE_FRAMELESS = mode == WindowMode::Frameless;
    c->options.USE_CUSTOM_TITLEBAR = mode != WindowMode::Native;
    c->options.PERSISTENT_OUTER_SHELL = persistent_shell;
    c->iframe_shell_enabled = true;
    c->runtime_base_url = "http://127.0.0.1:27700";
    c->runtime_host = "127.0.0.1";
    c->agent_token = kToken;
    // The tool name is non-ASCII, and the registration test checks it verbatim in the body.
    c->tools = Json::array({{{"type", "function"}, {"function", {{"name", "读取"}}}}});
    c->service_base_url = [] { return std::string("https://svc.example"); };
    // Each tunnel start records the token and the service base URL as a single space-joined
    // string.
    c->start_tunnel = [this](auto, std::string token, std::string base_url) {
      std::lock_guard lock(mutex);
      tunnel_starts.push_back(token + " " + base_url);
    };
    c->chrome = testing::recording_chrome([this](const std::string& call) { note(call); });
    // Short timings let the delayed steps finish within the waits used by the tests.
    c->timings = testing::short_lifecycle_timings();
    c->titlebar_script = "/*titlebar*/";
    c->early_page_script = "/*early*/";
    return c;
  }

  std::shared_ptr<FakeWindow> open(const std::shared_ptr<const window_lifecycle::Context>& c) {
    // Scripts are answered by content. location.href returns href, and registration throws only
    // when registration_fails is set. The cookie read returns "session=1", which is 9 characters
    // and gives the "cookie length=9" line. The boot-bar probe returns true, and every other
    // script gets null.
    host->set_script_handler([this](const FakeWindow&, const std::string& script) -> Json {
      if (script == "location.href") return href;
      if (script.find("/api/local_agent/register") != std::string::npos && registration_fails)
        throw window_host::ScriptError("window is gone");
      if (script.find("document.cookie") != std::string::npos) {
        if (cookie_gate) {
          // The gate blocks the host thread running the cookie script, and with it the bootstrap
          // slot, until a test sets the gate.
          EXPECT_TRUE(cookie_gate->wait_for(seconds(30)));
        }
        return "session=1";
      }
      if (script.find("oc-boot-bar") != std::string::npos) return true;
      return nullptr;
    });
    window_host::WindowParams params;
    params.url = kShellUrl;
    // The setup callback runs inside create_window, so the startup scripts and the handlers are in
    // place before any simulated event.
    return std::static_pointer_cast<FakeWindow>(host->create_window(params, [&](window_host::Window& w) {
      window_lifecycle::register_startup_scripts(w, *c);
      // hook receives the shared context, so its delayed steps can keep that context alive after
      // this function returns.
      window_lifecycle::hook(w, c);
    }));
  }
};

TEST_F(LifeCycleFixture, CustomModeWithThePersistentShellSetsUpTheChromeAndNeverNavigates) {
  const auto page = open(context(WindowMode::Custom, true));
  // The titlebar script is registered before the early page script.
  EXPECT_EQ(page->document_scripts(), (std::vector<std::string>{"/*titlebar*/", "/*early*/"}));
  page->simulate_shown();
  EXPECT_FALSE(out.wait_for_line("[OvranaShell] persistent outer shell enabled; skip top-level", seconds(5)).empty());
  EXPECT_FALSE(
      out.wait_for_line("[OvranaNav] native navigation cover disabled (using JS veil only)", seconds(5)).empty());
  // The shown handler sets both process-wide flags even though this mode never navigates.
  EXPECT_TRUE(app_state::NAV_STARTED.is_set());
  EXPECT_TRUE(app_state::RUNTIME_STARTUP_ASSERTED.is_set());
  EXPECT_TRUE(testing::wait_until([&] { return chrome_count("enable_custom_chrome") == 1; }));
  EXPECT_TRUE(testing::wait_until([&] { return chrome_count("set_webview_dark_background") == 1; }));
  EXPECT_EQ(chrome_count("install"), 1);
  EXPECT_TRUE(testing::wait_until([&] { return chrome_count("ensure_resizable_frame") == 1; }));
  // native_navigation_cover is left unset here, so the log reports the JS veil and no native cover
  // is installed.
  EXPECT_EQ(chrome_count("install_navigation_cover"), 0);
  // Every step the shown handler started has ended, and none navigated.
  ASSERT_TRUE(daemon_steps::wait_until_idle(seconds(30)));
  // The shell URL is unchanged even after every started step has finished.
  EXPECT_EQ(page->current_url(), kShellUrl);
}

TEST_F(LifeCycleFixture, WithoutThePersistentShellTheWindowGoesToTheEntryUrlOnce) {
  const auto c = context(WindowMode::Frameless, false);
  // Turning the cover on here leads to the "enabled" log line and to install_navigation_cover
  // being called.
  c->native_navigation_cover = true;
  const auto page = open(c);
  page->simulate_shown();
  EXPECT_TRUE(testing::wait_until([&] { return page->current_url() != kShellUrl; }));
  // The entry URL is the runtime base URL plus /chat with the iframe flag and a page timestamp.
  // Only the prefix is compared because the timestamp varies.
  EXPECT_THAT(page->current_url(), StartsWith("http://127.0.0.1:27700/chat?oc_iframe_content=1&_oc_page_ts="));
  EXPECT_FALSE(out.wait_for_line("[OvranaNav] native navigation cover enabled", seconds(5)).empty());
  // Frameless mode records its install as "install snap", while the custom-mode case counts a
  // plain "install".
  EXPECT_EQ(chrome_count("install snap"), 1);
  EXPECT_TRUE(testing::wait_until([&] { return chrome_count("install_navigation_cover") == 1; }));
  EXPECT_TRUE(testing::wait_until([&] { return chrome_count("enforce_borderless_chrome") == 1; }));
  // In frameless mode borderless chrome is enforced instead of the custom chrome.
  EXPECT_EQ(chrome_count("enable_custom_chrome"), 0);
  // A second window of the same process never navigates by itself.
  const auto second = open(c);
  second->simulate_shown();
  // A second "enabled" line proves the second shown handler ran before its URL is checked.
  ASSERT_TRUE(out.wait_for_count("[OvranaNav] native navigation cover enabled", 2, seconds(5)));
  EXPECT_FALSE(testing::wait_until([&] { return second->current_url() != kShellUrl; }, milliseconds(200)))
      << "200 times the navigation's delay";
}

TEST_F(LifeCycleFixture, ARuntimePageRegistersTheAgentAndStartsTheTunnelOnceTheCookiesAreRead) {
  // The first page's cookie read waits, and with it the slot, until the second load has been turned away.
  cookie_gate = std::make_shared<Event>();
  const auto page = open(context(WindowMode::Custom, true));
  page->simulate_loaded();
  // On a load of the shell URL these lines are awaited in this order: the loaded href, the
  // deferred doc-boot hide, the pending startup scripts, the hide at runtime-ready, and the start
  // of the cookie sync.
  EXPECT_FALSE(out.wait_for_line("[OvranaNav] loaded href=" + std::string(kShellUrl), seconds(5)).empty());
  EXPECT_FALSE(out.wait_for_line("[OvranaLoad] doc-boot hide deferred +", seconds(5)).empty());
  EXPECT_FALSE(out.wait_for_line("[OvranaLoad] startup scripts pending (shown) +", seconds(5)).empty());
  EXPECT_FALSE(out.wait_for_line("[OvranaNav] doc-boot hidden at runtime-ready href=", seconds(5)).empty());
  EXPECT_FALSE(out.wait_for_line("[OvranaLoad] sync_cookies begin href=", seconds(5)).empty());
  EXPECT_FALSE(out.wait_for_line("[OvranaLoad] sync_cookies after wait 1ms", seconds(5)).empty());
  // The runtime page releases the cover with hiding, and does so once.
  EXPECT_EQ(chrome_count("release_navigation_cover hide"), 1);
  EXPECT_EQ(scripts_with("/api/local_agent/register"), 1);
  EXPECT_EQ(scripts_with("__ovranaCodeModelSyncBound"), 1);
  // The cookie read is still held by the gate, so no tunnel may have started yet.
  EXPECT_EQ(tunnels(), 0) << "the tunnel waits for the cookie sync";

  // A second load while the first holds the slot registers nothing.
  page->simulate_loaded();
  EXPECT_FALSE(out.wait_for_line("[OvranaNav] bootstrap slot busy, skip in ", seconds(5)).empty());
  // The second load must log its own doc-boot hide as well, even though its bootstrap was skipped.
  EXPECT_FALSE(out.wait_for_line("[OvranaNav] doc-boot hidden at runtime-ready href=", seconds(5), 1).empty())
      << "the second page's overlay would cover it for good";
  EXPECT_EQ(scripts_with("/api/local_agent/register"), 1);
  // The model-sync script is sent on every runtime load, including the one turned away, while
  // registration stays at one.
  EXPECT_EQ(scripts_with("__ovranaCodeModelSyncBound"), 2);

  // Opening the gate lets the held cookie read return its 9 characters, which completes the
  // bootstrap.
  cookie_gate->set();
  EXPECT_FALSE(out.wait_for_line("[OvranaLoad] cookie length=9", seconds(10)).empty());
  EXPECT_FALSE(out.wait_for_line("[OvranaNav] bootstrap done in ", seconds(5)).empty());
  EXPECT_TRUE(testing::wait_until([&] { return tunnels() == 1; }));
  // The tunnel receives the agent token together with the service base URL returned by the
  // context's function.
  EXPECT_EQ(tunnel_starts.front(), std::string(kToken) + " https://svc.example");
  EXPECT_TRUE(testing::wait_until([&] { return chrome_count("sync_max_state") >= 1; }));

  // Once the slot is free again a load registers again; the tunnel stays the one.
  EXPECT_TRUE(testing::wait_until([] {
    // Acquiring succeeds only after the first bootstrap has let go of the slot, and the slot is
    // released at once so the next load can take it.
    if (!app_state::detail::acquire_bootstrap_slot()) return false;
    app_state::detail::release_bootstrap_slot();
    return true;
  }));
  page->simulate_loaded();
  // The load registers again, but the poll that starts the tunnel is already running, so the
  // tunnel count stays at one.
  EXPECT_FALSE(out.wait_for_line("[OvranaLoad] poll already started", seconds(10)).empty());
  EXPECT_EQ(scripts_with("/api/local_agent/register"), 2);
  EXPECT_EQ(tunnels(), 1);
  // The first-layout stabilisation ran for the first runtime page only.
  ASSERT_TRUE(daemon_steps::wait_until_idle(seconds(30)));
  // The two nudges are the total for the whole test; loads after the first runtime page add none.
  EXPECT_EQ(chrome_count("nudge_window_size"), 2);
}

TEST_F(LifeCycleFixture, PagesOfOtherHostsAndBlankPagesHideTheOverlayAndRegisterNothing) {
  const auto page = open(context(WindowMode::Custom, true));
  // The three cases are a blank page, a page on another host that merely mentions the runtime URL
  // in its query, and an empty href.
  const struct {
    std::string href;
    std::string release;
  } cases[] = {
      {"about:blank", "release_navigation_cover"},
      {"https://id.example/login?next=http://127.0.0.1:27700/chat", "release_navigation_cover hide"},
      {"", "release_navigation_cover"},
  };
  int loads = 0;
  int unhidden = 0;
  for (const auto& c : cases) {
    // href is switched before each load so that the page's location.href answer describes this
    // case.
    href = c.href;
    page->simulate_loaded();
    ++loads;
    // The test waits for the loads-th skipped line before it counts anything.
    ASSERT_TRUE(out.wait_for_count("[OvranaNav] loaded skipped runtime_host=127.0.0.1 href=", loads, seconds(5)));
    EXPECT_EQ(out.count("[OvranaNav] loaded skipped runtime_host=127.0.0.1 href=" + c.href),
              c.href.empty() ? loads : 1);
    EXPECT_EQ(out.count("[OvranaNav] doc-boot hidden at loaded href=" + c.href), c.href.empty() ? loads : 1);
    if (c.release == "release_navigation_cover") ++unhidden;
    // Plain releases accumulate over the blank and empty cases, while the hiding release comes
    // only from the other-host page.
    EXPECT_EQ(chrome_count(c.release), c.release == "release_navigation_cover" ? unhidden : 1) << c.href;
  }
  // Every one of the three loads ran the doc-boot hide script.
  EXPECT_EQ(scripts_with("__ocHideDocBoot"), 3);
  EXPECT_EQ(scripts_with("/api/local_agent/register"), 0);
  EXPECT_EQ(scripts_with("__ovranaCodeModelSyncBound"), 0);
}

TEST_F(LifeCycleFixture, NativeModeDoesNoChromeButStillSyncsTheModelAndRegisters) {
  const auto page = open(context(WindowMode::Native, true));
  // Native mode registers no document scripts before documents.
  EXPECT_TRUE(page->document_scripts().empty());
  page->simulate_shown();
  page->simulate_loaded();
  EXPECT_FALSE(out.wait_for_line("[OvranaLoad] sync_cookies begin", seconds(5)).empty());
  EXPECT_EQ(scripts_with("__ovranaCodeModelSyncBound"), 1);
  EXPECT_EQ(scripts_with("/api/local_agent/register"), 1);
  // Native mode never sends the doc-boot hide script.
  EXPECT_EQ(scripts_with("__ocHideDocBoot"), 0);
  EXPECT_FALSE(out.wait_for_line("[OvranaNav] bootstrap done in ", seconds(10)).empty());
  // The tunnel starts right after the line.
  EXPECT_TRUE(testing::wait_until([&] { return tunnels() == 1; }));
  // The lock is held because background steps may still be writing; TearDown waits for them to
  // finish afterwards.
  std::lock_guard lock(mutex);
  // The message is built only when the check fails, and then the vector is non-empty, so front()
  // has an element.
  EXPECT_TRUE(chrome_calls.empty()) << chrome_calls.front();
}

TEST_F(LifeCycleFixture, ARegistrationScriptThatCannotRunFreesTheSlotAndStartsNothing) {
  // From now on the registration script throws ScriptError "window is gone".
  registration_fails = true;
  const auto page = open(context(WindowMode::Custom, true));
  page->simulate_loaded();
  EXPECT_FALSE(out.wait_for_line("[OvranaLoad] registration script failed: window is gone", seconds(5)).empty());
  // The slot can be acquired here only if the failed registration released it.
  EXPECT_TRUE(app_state::detail::acquire_bootstrap_slot());
  app_state::detail::release_bootstrap_slot();
  // The cookie sync never began, so the tunnel had nothing to follow.
  EXPECT_EQ(out.count("sync_cookies begin"), 0);
}

TEST(RegistrationScript, CarriesTheBodyAsTheJsonTextOfTokenCallbackAndTools) {
  const Json tools = Json::array({{{"type", "function"}, {"function", {{"name", "读取"}}}}});
  const std::string script = window_lifecycle::registration_script(kToken, tools, 27700);
  const std::string marker = "var BODY = ";
  const auto at = script.find(marker);
  ASSERT_NE(at, std::string::npos);
  const auto end = script.find(";\n", at);
  // The text between "var BODY = " and the next ";\n" is parsed as JSON. It must be a string
  // holding the body's JSON text, so the body is encoded twice.
  const auto literal = Json::parse(script.substr(at + marker.size(), end - at - marker.size()));
  ASSERT_TRUE(literal.is_string());
  const std::string body = literal.get<std::string>();
  EXPECT_EQ(body, std::string("{\"token\":\"") + kToken +
                      "\",\"callback_url\":\"http://localhost:27700\",\"tools\":[{\"type\":\"function\",\"function\":{"
                      "\"name\":\"读取\"}}]}");
  EXPECT_THAT(script, HasSubstr("'X-OvranaCode-Agent': TOKEN"));
  // The script sends the token in a request header and has a branch for a 401 response.
  EXPECT_THAT(script, HasSubstr("response.status === 401"));
}

}  // namespace
}  // namespace ovrana
