// The main window's parameters and creation fallbacks, and the window host's
// generic front (events, bridge calls), on the in-memory backend.
#include "main/window/main_window.h"
#include "core/config.h"
#include "core/local_port.h"
#include "desktop/window_host/fake/fake_host.h"
#include "main/startup.h"
#include "platform/event.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace ovrana {
namespace {

using ::testing::HasSubstr;
using window_host::FakeHost;
using window_host::FakeWindow;
using window_host::LoadResult;

// main_window_params replaces the two placeholders with a quoted entry url and an escape flag of
// true or false, which is what the HasSubstr checks below look for.
constexpr const char* kShellPage = "mode=custom url=__OC_ENTRY_URL__ escape=__OC_AUTO_ESCAPE_IFRAME_LOGIN_LOOP__";

// auto_escape_iframe_login_loop is set only when the config value compares equal to boolean true.
startup::Startup startup_for(const config::Config& cfg) {
  startup::Startup prepared;
  prepared.options = runtime::resolve_runtime_options(cfg);
  prepared.runtime_base_url = local_base_url();
  prepared.auto_escape_iframe_login_loop = cfg.get("auto_escape_iframe_login_loop", false) == true;
  return prepared;
}

// Defaults (custom mode, persistent shell): the window opens /oc/shell, and the returned
// shell_html carries the chat url with oc_iframe_content=1 for the inner frame.
TEST(MainWindowParams, CustomModeServesTheBootstrapPageAtTheShellRoute) {
  testing::TempDir root;
  config::Config cfg(root.path());
  auto bridge = std::make_shared<window_host::BridgeObject>();
  const auto [params, shell_html] = main_window::main_window_params(cfg, startup_for(cfg), bridge, kShellPage);
  EXPECT_EQ(params.url, local_base_url() + "/oc/shell");
  EXPECT_TRUE(params.html.empty());
  EXPECT_EQ(params.title, "OvranaCode");
  EXPECT_EQ(params.width, 1000);
  EXPECT_EQ(params.height, 700);
  EXPECT_EQ(params.min_width, 900);
  EXPECT_EQ(params.min_height, 560);
  EXPECT_EQ(params.background_color, "#050505");
  EXPECT_FALSE(params.drag_by_content);
  EXPECT_EQ(params.bridge, bridge);
  // Built-in defaults: mode "custom", an undecorated window.
  EXPECT_EQ(cfg.get("window_mode"), "custom");
  EXPECT_TRUE(params.frameless);
  EXPECT_THAT(shell_html, HasSubstr("url=\"" + local_base_url() + "/chat?oc_iframe_content=1&_oc_page_ts="));
  EXPECT_THAT(shell_html, HasSubstr("escape=false"));
}

// With persistent_outer_shell off, the filled-in page becomes params.html itself and the chat url
// has no oc_iframe_content flag. The escape flag follows the config.
TEST(MainWindowParams, WithoutPersistentShellThePageIsTheWindowsContent) {
  testing::TempDir root;
  config::Config cfg(root.path());
  ASSERT_TRUE(cfg.set("persistent_outer_shell", false));
  ASSERT_TRUE(cfg.set("auto_escape_iframe_login_loop", true));
  const auto [params, shell_html] = main_window::main_window_params(cfg, startup_for(cfg), nullptr, kShellPage);
  EXPECT_TRUE(params.url.empty());
  EXPECT_TRUE(shell_html.empty());
  EXPECT_THAT(params.html, HasSubstr("url=\"" + local_base_url() + "/chat?_oc_page_ts="));
  EXPECT_THAT(params.html, HasSubstr("escape=true"));
}

// Native mode gives a decorated window at the entry url, with no shell page and no background
// colour. The string "1234" stored for window_width still yields width 1234.
TEST(MainWindowParams, NativeModeOpensTheEntryUrlDecorated) {
  testing::TempDir root;
  config::Config cfg(root.path());
  ASSERT_TRUE(cfg.set("window_mode", "native"));
  ASSERT_TRUE(cfg.set("window_width", "1234"));
  const auto [params, shell_html] = main_window::main_window_params(cfg, startup_for(cfg), nullptr, kShellPage);
  EXPECT_THAT(params.url, ::testing::StartsWith(local_base_url() + "/chat?_oc_page_ts="));
  EXPECT_TRUE(shell_html.empty());
  EXPECT_FALSE(params.frameless);
  EXPECT_TRUE(params.background_color.empty());
  EXPECT_EQ(params.width, 1234);
}

// refused lists the options the fake host rejects, creations the expected number of create_window
// calls, and frameless and bridge what the window ended with. log_parts holds substrings expected
// on stdout; an empty list means stdout must be empty.
struct FallbackCase {
  std::vector<std::string> refused;
  std::size_t creations;
  bool frameless;
  bool bridge;
  std::vector<std::string> log_parts;
};

class CreationFallback : public ::testing::TestWithParam<FallbackCase> {};

// create_main_window tries the params as given, then without frameless but keeping the bridge,
// then without the bridge. Each refused attempt costs one create_window call.
TEST_P(CreationFallback, DropsFramelessThenTheBridge) {
  const FallbackCase& c = GetParam();
  FakeHost host;
  for (const auto& option : c.refused) host.refuse_option(option);
  window_host::WindowParams params;
  params.frameless = true;
  params.bridge = std::make_shared<window_host::BridgeObject>();
  params.min_width = params.min_height = 0;
  ::testing::internal::CaptureStdout();
  const auto created = main_window::create_main_window(host, params);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(created) << created.error;
  const auto& window = *created.value;
  EXPECT_EQ(host.call_names(), std::vector<std::string>(c.creations, "create_window"));
  EXPECT_EQ(window->params().frameless, c.frameless);
  EXPECT_EQ(window->params().bridge != nullptr, c.bridge);
  for (const auto& part : c.log_parts) EXPECT_THAT(out, HasSubstr(part));
  if (c.log_parts.empty()) {
    EXPECT_EQ(out, "");
  }
}

// Refusing only the bridge still takes three calls: the first attempt fails on the bridge, and the
// frameless-free retry keeps the bridge and fails again. The log therefore pairs the frameless
// message with the host's bridge error.
INSTANTIATE_TEST_SUITE_P(
    Refusals, CreationFallback,
    ::testing::Values(FallbackCase{{}, 1, true, true, {}},
                      FallbackCase{
                          {"frameless"},
                          2,
                          false,
                          true,
                          {"[OvranaCode] create_window does not support frameless; falling back with the bridge "
                           "object kept: the fake host does not support frameless"}},
                      FallbackCase{{"frameless", "bridge"},
                                   3,
                                   false,
                                   false,
                                   {"does not support frameless",
                                    "[OvranaCode] create_window does not support the bridge "
                                    "object; falling back to a plain window: the fake host does not support bridge"}},
                      FallbackCase{{"bridge"},
                                   3,
                                   false,
                                   false,
                                   {"does not support frameless; falling back with the bridge object kept: the fake "
                                    "host does not support bridge"}}));

// With hidden refused too, the plain-window retry also fails. That last error is returned, and no
// window exists after three calls.
TEST(CreationFallback, AThirdRefusalIsTheError) {
  FakeHost host;
  host.refuse_option("frameless");
  host.refuse_option("bridge");
  host.refuse_option("hidden");
  window_host::WindowParams params;
  params.frameless = true;
  params.hidden = true;
  params.bridge = std::make_shared<window_host::BridgeObject>();
  ::testing::internal::CaptureStdout();
  const auto created = main_window::create_main_window(host, params);
  ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(created);
  EXPECT_EQ(created.error, "the fake host does not support hidden");
  EXPECT_EQ(host.call_names().size(), 3u);
  EXPECT_TRUE(host.windows().empty());
}

// call_bridge settles every call: a returned value resolves it, a thrown exception rejects it with
// its message, and an unknown name rejects it with "no bridge method <name>". Methods run off the
// caller's thread.
TEST(FakeHostBridge, ResolvesRejectsAndRunsOffTheCallersThread) {
  FakeHost host;
  window_host::WindowParams params;
  params.bridge = std::make_shared<window_host::BridgeObject>();
  const auto caller = std::this_thread::get_id();
  std::thread::id method_thread;
  params.bridge->add_method("sum", [&](const Json& args) {
    method_thread = std::this_thread::get_id();
    return Json(args.at(0).get<int>() + args.at(1).get<int>());
  });
  params.bridge->add_method("fail", [](const Json&) -> Json { throw std::runtime_error("no such note"); });
  auto window = std::static_pointer_cast<FakeWindow>(host.create_window(params));

  const auto sum = window->call_bridge("sum", Json::array({2, 40}));
  EXPECT_TRUE(sum.settled && sum.resolved);
  EXPECT_EQ(sum.result, 42);
  EXPECT_NE(method_thread, caller);

  const auto fail = window->call_bridge("fail", Json::array());
  EXPECT_TRUE(fail.settled);
  EXPECT_FALSE(fail.resolved);
  EXPECT_EQ(fail.error, "no such note");

  const auto missing = window->call_bridge("nope", Json::array());
  EXPECT_FALSE(missing.resolved);
  EXPECT_EQ(missing.error, "no bridge method nope");
}

// Handlers are registered in the setup callback given to create_window, so they exist before any
// event fires. Calling destroy twice must still fire on_closed only once.
TEST(FakeHostEvents, HandlersRunOnAWorkerAndClosedFiresOnce) {
  FakeHost host;
  Event loaded;
  std::atomic<int> closed_count{0};
  std::thread::id handler_thread;
  auto window = std::static_pointer_cast<FakeWindow>(host.create_window({}, [&](window_host::Window& w) {
    w.on_loaded([&](const LoadResult&) {
      handler_thread = std::this_thread::get_id();
      loaded.set();
    });
    w.on_closed([&] { ++closed_count; });
  }));
  window->simulate_loaded();
  ASSERT_TRUE(loaded.wait_for(std::chrono::seconds(5)));
  EXPECT_NE(handler_thread, std::this_thread::get_id());

  // The test relies on run returning once the window is destroyed, so it runs on its own thread
  // and join follows the destroy calls.
  std::thread loop([&] { host.run({true, false, "/tmp/profile"}); });
  window->destroy();
  window->destroy();
  loop.join();
  // Closed handlers run on a worker, so the pause gives a duplicate call time to arrive before the
  // count is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(closed_count, 1);
  EXPECT_TRUE(window->closed());
  // Once closed, evaluating script throws ScriptError.
  EXPECT_THROW(window->evaluate_js("1"), window_host::ScriptError);
  ASSERT_TRUE(host.last_run_options().has_value());
  // The first field of the run options passed above is the debug flag.
  EXPECT_TRUE(host.last_run_options()->debug);
}

}  // namespace
}  // namespace ovrana
