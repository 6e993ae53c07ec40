/*
 * Checks how runtime options are read from a settings store built per case over a temporary
 * config.json. The options covered are the window mode with its two older flags, the flags derived
 * from that mode, and the base URL the shell loads: the local server, a trimmed remote address, or
 * the default after a failed probe. Also covered are the entry URL with its time stamp and the
 * switches written into the browser-arguments environment variable. Each case builds a fresh
 * Settings, so no case sees another's file. Tests that touch environment variables set and clear
 * them around their checks, and the base-URL tests drain the pending toast before they start.
 */
#include "main/runtime_options.h"

#include "core/app_state.h"
#include "page_server.h"
#include "platform/url.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>

namespace ovrana::runtime {
namespace {

using testing::TempDir;
using testing::write_file;

// A settings store over a config.json holding exactly `members`.
struct Settings {
  // cfg is built from written(dir, …), which needs dir already made; members initialise in
  // declaration order, so dir must stay declared before cfg.
  explicit Settings(const Json& members) : cfg(written(dir, members)) {}
  TempDir dir;
  config::Config cfg;

 private:
  static std::filesystem::path written(const TempDir& dir, Json members) {
    // Every case's file gets the same agent_token, whatever members the case gives, so the store
    // is loaded with one set.
    members["agent_token"] = "0123456789abcdef0123456789abcdef0123456789abcdef";
    write_file(dir.path() / "config.json", members.dump());
    return dir.path();
  }
};

// The word is trimmed and case-folded, so "Custom " and "FRAMELESS" name modes. The force flag,
// given here as the text "on", turns custom into frameless but leaves native alone. An unknown
// word defers to window_frameless: true gives Frameless and false gives Native.
TEST(WindowMode, FollowsTheModeTheForceFlagAndTheFramelessFallback) {
  struct Case {
    Json members;
    WindowMode mode;
  };
  const std::vector<Case> cases = {
      {Json::object(), WindowMode::Custom},
      {{{"window_mode", "native"}}, WindowMode::Native},
      {{{"window_mode", "Custom "}, {"force_frameless_borderless", "on"}}, WindowMode::Frameless},
      {{{"window_mode", "native"}, {"force_frameless_borderless", true}}, WindowMode::Native},
      {{{"window_mode", "FRAMELESS"}}, WindowMode::Frameless},
      {{{"window_mode", "fancy"}, {"window_frameless", true}}, WindowMode::Frameless},
      {{{"window_mode", "fancy"}, {"window_frameless", false}}, WindowMode::Native},
      {{{"window_mode", nullptr}, {"window_frameless", "false"}}, WindowMode::Frameless},
  };
  for (const auto& c : cases) {
    Settings s(c.members);
    EXPECT_EQ(resolve_window_mode(s.cfg), c.mode) << c.members;
  }
}

// parse_window_mode is exact, unlike resolve_window_mode above. Each name comes back only from its
// own lowercase word, and empty, capitalised, padded or extended words give nullopt.
TEST(WindowMode, EachModeIsReadBackFromTheWordThatNamesItAndNoOtherWord) {
  for (const WindowMode mode : {WindowMode::Custom, WindowMode::Native, WindowMode::Frameless}) {
    EXPECT_EQ(parse_window_mode(window_mode_name(mode)), mode) << window_mode_name(mode);
  }
  EXPECT_STREQ(window_mode_name(WindowMode::Frameless), "frameless");
  for (const char* other : {"", "Custom", " native", "borderless", "frameless2"}) {
    EXPECT_EQ(parse_window_mode(other), std::nullopt) << '"' << other << '"';
  }
}

TEST(RuntimeOptions, DerivesTheFlagsFromTheMode) {
  // native turns off both the custom title bar and the bootstrap shell. The text "no" reads as
  // false, a null notes_trace still yields true, and storage sits beside config.json in
  // webview_storage.
  Settings s({{"window_mode", "native"}, {"persistent_outer_shell", "no"}, {"notes_trace", nullptr}});
  const RuntimeOptions o = resolve_runtime_options(s.cfg);
  EXPECT_FALSE(o.USE_CUSTOM_TITLEBAR);
  EXPECT_FALSE(o.USE_BOOTSTRAP_SHELL);
  EXPECT_FALSE(o.PERSISTENT_OUTER_SHELL);
  EXPECT_TRUE(o.NOTES_TRACE);
  EXPECT_EQ(o.STORAGE_PATH, s.dir.path() / "webview_storage");
  // An empty file gives the default mode, Custom, which keeps the bootstrap shell on.
  Settings d(Json::object());
  EXPECT_TRUE(resolve_runtime_options(d.cfg).USE_BOOTSTRAP_SHELL);
}

class RuntimeBaseUrl : public ::testing::Test {
 protected:
  // Pops any toast a previous test left behind, so the pop checks in each test see only their own.
  void SetUp() override { app_state::detail::pop_pending_toast(); }
};

TEST_F(RuntimeBaseUrl, IsTheLocalServerWhileTheProxyIsOn) {
  ::setenv("OVRANA_LOCAL_PORT", "31234", 1);
  Settings s(Json::object());
  EXPECT_EQ(resolve_runtime_base_url(s.cfg), "http://127.0.0.1:31234");
  ::unsetenv("OVRANA_LOCAL_PORT");
  EXPECT_EQ(resolve_runtime_base_url(s.cfg), "http://127.0.0.1:27700");
  EXPECT_EQ(runtime_host("http://127.0.0.1:27700"), "127.0.0.1");
  // Text with no host in it gives the fixed fallback host.
  EXPECT_EQ(runtime_host("no host here"), "app.ovrana.example");
}

TEST_F(RuntimeBaseUrl, DropsTrailingSlashesAndOneChatFromARemoteAddress) {
  Settings s({{"local_proxy_enabled", false}, {"ovrana_url", " https://chat.example.org/chat/ "}});
  EXPECT_EQ(resolve_runtime_base_url(s.cfg), "https://chat.example.org");
  // "off" reads as disabled; a null address gives the default URL without raising a toast.
  Settings empty({{"local_proxy_enabled", "off"}, {"ovrana_url", nullptr}});
  EXPECT_EQ(resolve_runtime_base_url(empty.cfg), config::DEFAULT_OVRANA_URL);
  EXPECT_FALSE(app_state::detail::pop_pending_toast());
}

TEST_F(RuntimeBaseUrl, FallsBackWithAToastWhenTheLoopbackServiceIsDown) {
  // Nothing listens on a freshly freed port, so probing this loopback address fails; the code
  // falls back to the default and leaves exactly one toast.
  const int port = testing::free_port();
  Settings s({{"local_proxy_enabled", false}, {"ovrana_url", "http://localhost:" + std::to_string(port) + "/chat"}});
  EXPECT_EQ(resolve_runtime_base_url(s.cfg), config::DEFAULT_OVRANA_URL);
  EXPECT_EQ(app_state::detail::pop_pending_toast(), "本地地址不可达，已回退到线上地址");
  EXPECT_FALSE(app_state::detail::pop_pending_toast());
}

TEST_F(RuntimeBaseUrl, ProbesTheChatPageAndAcceptsAnyStatusBelow500) {
  testing::PageServer server;
  std::atomic<int> status_for_chat = 404;
  server.on_get("/chat", [&](const httplib::Request&, httplib::Response& res) { res.status = status_for_chat; });
  server.on_get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/chat"); });
  server.start();
  const std::string base = server.url("");

  // A 404 from /chat still counts as reachable, and the base is kept with its slash dropped; a 502
  // fails the probe and falls back with a toast.
  Settings ok({{"local_proxy_enabled", false}, {"ovrana_url", base + "/"}});
  EXPECT_EQ(resolve_runtime_base_url(ok.cfg), base);
  EXPECT_FALSE(app_state::detail::pop_pending_toast());

  status_for_chat = 502;
  EXPECT_EQ(resolve_runtime_base_url(ok.cfg), config::DEFAULT_OVRANA_URL);
  EXPECT_TRUE(app_state::detail::pop_pending_toast());
}

// Seconds since the epoch as decimal text; the string comparisons below order correctly while both
// stamps have the same number of digits.
std::string stamp_now() { return std::to_string(static_cast<long long>(std::time(nullptr))); }

TEST(EntryUrl, AddsChatAndAFreshStampAfterTheExtraPairs) {
  const std::string before = stamp_now();
  // The slash-ended base gets /chat. The extra pair comes first, with 1 written as "1", and
  // _oc_page_ts with the current time comes last.
  const std::string entry = build_entry_url("http://127.0.0.1:27700/", {{"oc_iframe_content", 1}});
  const url::Parts parts = url::split(entry);
  EXPECT_EQ(parts.netloc, "127.0.0.1:27700");
  EXPECT_EQ(parts.path, "/chat");
  const url::Pairs pairs = url::form_decode(parts.query);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"oc_iframe_content", "1"}));
  EXPECT_EQ(pairs[1].first, "_oc_page_ts");
  EXPECT_GE(pairs[1].second, before);
  EXPECT_LE(pairs[1].second, stamp_now());
}

TEST(EntryUrl, ReplacesAnOldStampAndReencodesTheQuery) {
  // An old _oc_page_ts is removed and a fresh one appended last; the rest is form-encoded again,
  // so the space in "b c" becomes "+".
  const std::string simple = build_entry_url("http://h.example/chat?_oc_page_ts=1&a=b c");
  EXPECT_EQ(simple.rfind("http://h.example/chat?a=b+c&_oc_page_ts=", 0), 0u) << simple;

  // Trace: /x becomes /x/chat and the fragment is kept. %20 is decoded and re-encoded as "+",
  // non-ASCII text becomes percent-encoded UTF-8, and the key " k " is trimmed. The empty key and
  // the null value are skipped, and true is written as True.
  const std::string entry = build_entry_url("https://h.example/x?_oc_page_ts=1&a=b%20c&e=&ü=✓#frag",
                                            {{" k ", "v w"}, {"", "skipped"}, {"none", nullptr}, {"t", true}});
  const url::Parts parts = url::split(entry);
  EXPECT_EQ(parts.path, "/x/chat");
  EXPECT_EQ(parts.fragment, "frag");
  EXPECT_EQ(parts.query.rfind("a=b+c&e=&%C3%BC=%E2%9C%93&k=v+w&t=True&_oc_page_ts=", 0), 0u) << parts.query;
  EXPECT_EQ(parts.query.find("_oc_page_ts=1&"), std::string::npos);
}

class BrowserSwitches : public ::testing::Test {
 protected:
  // Clearing the variable before and after each test means every case starts empty and leaves
  // nothing for later tests.
  void SetUp() override { ::unsetenv(kBrowserArgsVariable); }
  void TearDown() override { ::unsetenv(kBrowserArgsVariable); }
  static std::string variable() {
    const char* v = std::getenv(kBrowserArgsVariable);
    return v ? v : "";
  }
};

TEST_F(BrowserSwitches, DefaultsGiveTheThreeCompatibilitySwitchesInOrder) {
  Settings s(Json::object());
  ::testing::internal::CaptureStdout();
  // true stands for the persistent shell. The three compatibility settings add their switches in a
  // fixed order, joined by single spaces, and each announces itself on stdout.
  apply_browser_switches(s.cfg, true);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(variable(),
            "--disable-site-isolation-trials --disable-web-security "
            "--disable-features=BlockThirdPartyCookies,ThirdPartyStoragePartitioning,SameSiteByDefaultCookies,"
            "CookiesWithoutSameSiteMustBeSecure,IsolateOrigins,site-per-process");
  EXPECT_EQ(out,
            "[OvranaShell] third-party cookie compatibility enabled for iframe login\n"
            "[OvranaShell] SameSite relaxation enabled for iframe login\n"
            "[OvranaShell] unsafe web security disabled for iframe compatibility\n");
}

TEST_F(BrowserSwitches, NoCompatibilitySwitchesWithoutThePersistentShell) {
  Settings s(Json::object());
  // Without the persistent shell, default settings add no switch at all.
  apply_browser_switches(s.cfg, false);
  EXPECT_EQ(variable(), "");
}

TEST_F(BrowserSwitches, SwitchesPresentAtStartStayInFrontAndAreNotRepeated) {
  ::setenv(kBrowserArgsVariable, "  --foo  --disable-web-security --bar ", 1);
  Settings s({{"allow_iframe_third_party_cookies", false}, {"relax_iframe_samesite", "0"}});
  apply_browser_switches(s.cfg, true);
  EXPECT_EQ(variable(), "--foo --disable-web-security --bar --disable-features=IsolateOrigins,site-per-process");
  // A blank argument is ignored, and so is one that is already present once trimmed.
  append_webview2_arg("  ");
  append_webview2_arg(" --bar ");
  EXPECT_EQ(variable(), "--foo --disable-web-security --bar --disable-features=IsolateOrigins,site-per-process");
}

TEST_F(BrowserSwitches, DeveloperToolsUseTheDefaultPortForAPortOfLetters) {
  // "yes" turns the developer tools on; letters as a port fall back to 9222, and auto-open adds
  // the tab switch after the port switch.
  Settings s({{"devtools_enabled", "yes"}, {"devtools_port", "abc"}, {"devtools_auto_open", true}});
  ::testing::internal::CaptureStdout();
  apply_browser_switches(s.cfg, false);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(variable(), "--remote-debugging-port=9222 --auto-open-devtools-for-tabs");
  EXPECT_EQ(out,
            "[OvranaDevTools] enabled args=--remote-debugging-port=9222 --auto-open-devtools-for-tabs\n"
            "[OvranaDevTools] inspect target: http://127.0.0.1:9222\n");
  // null, empty text, zero and text that is not a number all give 9222, while numeric text is
  // parsed.
  for (const Json& port : {Json(nullptr), Json(""), Json(0), Json("x1")}) {
    Settings p(Json{{"devtools_port", port}});
    EXPECT_EQ(devtools_port(p.cfg), 9222) << port;
  }
  Settings custom(Json{{"devtools_port", "9333"}});
  EXPECT_EQ(devtools_port(custom.cfg), 9333);
}

}  // namespace
}  // namespace ovrana::runtime
