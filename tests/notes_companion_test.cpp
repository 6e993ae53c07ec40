// The notes companion window on the in-memory window host, with the native
// chrome recorded instead of run: its opening and size rules, reuse, pin,
// remembered bounds, the trace lines, the snapshot and jump operations on the
// main window, and the handlers of the notes window's own events.
#include "core/app_state.h"
#include "core/config.h"
#include "core/local_port.h"
#include "desktop/window_host/fake/fake_host.h"
#include "main/notes/main_page.h"
#include "main/notes/prefill.h"
#include "main/notes/sizes.h"
#include "main/window/api.h"
#include "platform/daemon_steps.h"
#include "recording_chrome.h"
#include "server/shell_page_holders.h"
#include "short_timings.h"
#include "stdout_capture.h"
#include "test_support.h"
#include "wait_until.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

namespace ovrana {
namespace {

using runtime::WindowMode;
using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::HasSubstr;
using window_host::FakeHost;
using window_host::FakeWindow;

constexpr const char* kLocalOrigin = "http://127.0.0.1:27700";

// Outlives the background threads the handlers start, which may still hold a window.
const std::shared_ptr<FakeHost>& shared_host() {
  static const auto* fake = new std::shared_ptr<FakeHost>(std::make_shared<FakeHost>());
  return *fake;
}

// What the pages answer and what the native chrome was asked, kept alive by every
// handler that records into it.
struct Recorded {
  std::mutex mutex;
  std::vector<std::string> chrome_calls;
  Json bundle_answer = Json{{"styles", Json::array()}, {"links", Json::array()}};
  Json snapshot_answer;
  std::atomic<bool> jump_handler{false};
  std::atomic<bool> notes_bar_present{true};
  std::atomic<int> bundle_delay_ms{0};

  void note(const std::string& call) {
    std::lock_guard lock(mutex);
    chrome_calls.push_back(call);
  }
  Json answer(const FakeWindow& w, const std::string& script) {
    if (w.title() == "Ovrana Notes") {
      if (script == "location.href") return w.current_url();
      if (script.find("!!document.getElementById('oc-notes-titlebar')") == 0) return notes_bar_present.load();
      return nullptr;
    }
    std::lock_guard lock(mutex);
    if (script.find("app-container") != std::string::npos) {
      std::this_thread::sleep_for(milliseconds(bundle_delay_ms.load()));
      return bundle_answer;
    }
    if (script.find("notesPanel") != std::string::npos) {
      if (snapshot_answer == "throw") throw window_host::ScriptError("page is gone");
      return snapshot_answer;
    }
    if (script.find("__ovranaJumpToNoteAnchor") != std::string::npos) return jump_handler.load();
    return nullptr;
  }
};

struct NotesFixture : ::testing::Test {
  testing::TempDir root;
  config::Config cfg{root.path()};
  std::shared_ptr<OvranaWindowApi> api = std::make_shared<OvranaWindowApi>(cfg);
  const std::shared_ptr<FakeHost>& host = shared_host();
  std::shared_ptr<Recorded> page = std::make_shared<Recorded>();
  std::shared_ptr<FakeWindow> main;
  testing::StdoutCapture out;
  std::size_t first_call = 0;

  void SetUp() override {
    window_host::set_active_host(host);
    first_call = host->calls().size();
    host->set_script_handler(
        [page = page](const FakeWindow& w, const std::string& script) { return page->answer(w, script); });
    window_host::WindowParams params;
    params.title = "OvranaCode";
    params.url = std::string(kLocalOrigin) + "/oc/shell";
    params.bridge = api;
    params.bridge_origins = {kLocalOrigin, "https://svc.example"};
    main = std::static_pointer_cast<FakeWindow>(host->create_window(params));
    api->bind(main, kLocalOrigin);
    configure(/*persistent_shell=*/true, /*trace=*/true);
  }
  void TearDown() override {
    for (const auto& w : host->windows()) w->destroy();
    // The windows' delayed steps reach this test's recorders.
    EXPECT_TRUE(daemon_steps::wait_until_idle(std::chrono::seconds(30)));
    window_host::set_active_host(nullptr);
  }

  // This test's calls on the host and its windows.
  std::vector<Json> calls() const {
    const auto all = host->calls();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(first_call, all.size())), all.end()};
  }
  int chrome_count(const std::string& call) {
    std::lock_guard lock(page->mutex);
    return static_cast<int>(std::count(page->chrome_calls.begin(), page->chrome_calls.end(), call));
  }

  void configure(bool persistent_shell, bool trace, WindowMode mode = WindowMode::Custom) {
    notes_window::Setup setup;
    setup.options.WINDOW_MODE = mode;
    setup.options.USE_FRAMELESS = mode == WindowMode::Frameless;
    setup.options.USE_CUSTOM_TITLEBAR = mode != WindowMode::Native;
    setup.options.PERSISTENT_OUTER_SHELL = persistent_shell;
    setup.options.NOTES_TRACE = trace;
    setup.bootstrap_variant = "<title>Ovrana Notes</title><script>var entry = __OC_ENTRY_URL__;</script>";
    setup.early_page_script = "/*early page*/";
    setup.chrome = testing::recording_chrome([page = page](const std::string& call) { page->note(call); });
    setup.timings = testing::short_notes_timings();
    api->notes().configure(std::move(setup));
  }

  window_host::BridgeReply call(const std::string& method, const Json& args = Json::array()) {
    return main->call_bridge(method, args, {kLocalOrigin, std::string(kLocalOrigin) + "/oc/shell", true});
  }
  Json result(const std::string& method, const Json& args = Json::array()) {
    const auto reply = call(method, args);
    EXPECT_TRUE(reply.resolved) << method << ": " << reply.error;
    return reply.result;
  }
  std::vector<std::shared_ptr<FakeWindow>> notes_windows() const {
    std::vector<std::shared_ptr<FakeWindow>> found;
    for (const auto& w : host->windows()) {
      if (w->title() == "Ovrana Notes") found.push_back(std::static_pointer_cast<FakeWindow>(w));
    }
    return found;
  }
  std::shared_ptr<FakeWindow> notes_window() const {
    const auto found = notes_windows();
    return found.empty() ? nullptr : found.back();
  }
  int created_notes_windows() const {
    int n = 0;
    for (const auto& c : calls()) {
      if (c.value("call", "") == "create_window" && c.dump().find("Ovrana Notes") != std::string::npos) ++n;
    }
    return n;
  }
  int calls_on(const std::shared_ptr<FakeWindow>& w, const std::string& name) const {
    int n = 0;
    for (const auto& c : calls()) {
      if (c.value("call", "") == name && c.value("window", "") == w->uid()) ++n;
    }
    return n;
  }
  // Closes the notes window as the user's system close does, and waits for its closed handler.
  void close_by_system(const std::shared_ptr<FakeWindow>& w) {
    ASSERT_TRUE(out.caught_up());
    const int closed_before = out.count("] event closed");
    w->destroy();
    ASSERT_TRUE(out.wait_for_count("] event closed", closed_before + 1, seconds(5)));
  }
  std::string notes_shell_page() const { return *server::notes_shell_page().get(); }
};

TEST(NotesSizes, OpeningSizeReadsClampsAndFallsBack) {
  const struct {
    Json width, height;
    notes_sizes::Size expected;
  } cases[] = {
      {410, 473, {410, 500}},           // the built-in defaults: the height is raised
      {0, 700, {480, 700}},             // zero width alone falls back
      {"", nullptr, {480, 760}},        // empty and null fall back
      {600, "tall", {480, 760}},        // one unreadable value: both fall back
      {300, 2000, {360, 1800}},         // clamped
      {"900", 640.9, {900, 640}},       // digits as text, a fraction cut
      {-50, 99999, {360, 1800}},        // out of range either way
      {Json::array(), 600, {480, 760}}  // no number at all
  };
  for (const auto& c : cases) {
    EXPECT_EQ(notes_sizes::opening_size(c.width, c.height), c.expected) << c.width << " x " << c.height;
  }
}

TEST(NotesSizes, ReportedBoundsClampToTheirOwnRangeOrAreRefused) {
  const struct {
    Json width, height;
    std::optional<notes_sizes::Size> expected;
  } cases[] = {
      {300, 2000, notes_sizes::Size{360, 1800}},
      {400, 470, notes_sizes::Size{400, 470}},  // 470 stays: the reported range starts at 460
      {400.9, 470.2, notes_sizes::Size{400, 470}},
      {nullptr, "", notes_sizes::Size{360, 460}},
      {"abc", 500, std::nullopt},
      {500, Json::object(), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(notes_sizes::reported_bounds(c.width, c.height), c.expected) << c.width << " x " << c.height;
  }
}

TEST_F(NotesFixture, FirstWindowOpensAtTheDefaultsWithTheMainWindowsBridgeAndNoFrame) {
  const Json opened = result("open_notes_companion");
  EXPECT_EQ(opened, Json({{"success", true}, {"reused", false}}));
  const auto notes = notes_window();
  ASSERT_TRUE(notes);
  const auto& p = notes->params();
  EXPECT_EQ(p.width, 410);
  EXPECT_EQ(p.height, 500);
  EXPECT_EQ(p.min_width, 360);
  EXPECT_EQ(p.min_height, 500);
  EXPECT_EQ(p.url, local_base_url() + "/oc/notes-shell");
  EXPECT_TRUE(p.frameless) << "the window manager's frame would be a second title bar";
  EXPECT_FALSE(p.drag_by_content);
  EXPECT_TRUE(p.text_select);
  EXPECT_EQ(p.background_color, "#050505");
  EXPECT_EQ(p.bridge, api);
  EXPECT_EQ(p.bridge_origins, main->params().bridge_origins);

  // The notes variant of the shell page carries the notes address.
  const std::string notes_url = std::string(kLocalOrigin) + "/chat?notes_companion=1&_oc_page_ts=";
  EXPECT_THAT(notes_shell_page(), HasSubstr("var entry = \"" + notes_url));
  EXPECT_FALSE(out.wait_for_line("] create notes window size=410x500", seconds(5)).empty());
  const std::string request = out.wait_for_line("] open request url=" + notes_url, seconds(5));
  EXPECT_THAT(request, ::testing::EndsWith(" mode=custom frameless=False"));
  EXPECT_FALSE(out.wait_for_line("] notes window handlers bound", seconds(5)).empty());

  // Remote mode: the shell shows for a moment, then the window goes to the notes page at its top level, once.
  ASSERT_TRUE(testing::wait_until([&] { return notes->current_url().find("notes_companion=1") != std::string::npos; }));
  notes->simulate_shown();
  ASSERT_TRUE(out.caught_up());
  EXPECT_EQ(out.count("] event shown"), 1);
  EXPECT_EQ(calls_on(notes, "navigate"), 1);
}

TEST_F(NotesFixture, StoredSizesAreReadAtEachOpening) {
  const struct {
    Json width, height;
    int expected_width, expected_height;
  } cases[] = {
      {0, 700, 480, 700},
      {600, "not a number", 480, 760},
      {300, 2000, 360, 1800},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(cfg.set("notes_window_width", c.width));
    ASSERT_TRUE(cfg.set("notes_window_height", c.height));
    ASSERT_EQ(result("open_notes_companion").value("reused", true), false);
    const auto notes = notes_window();
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->params().width, c.expected_width) << c.width;
    EXPECT_EQ(notes->params().height, c.expected_height) << c.height;
    EXPECT_EQ(result("close_notes_window"), Json({{"success", true}}));
    EXPECT_TRUE(notes->closed());
  }
}

TEST_F(NotesFixture, BoundsAreClampedStoredOnlyWhenChangedAndTakeEffectAtTheNextOpening) {
  EXPECT_EQ(result("set_notes_window_bounds", {300, 2000}),
            Json({{"success", true}, {"width", 360}, {"height", 1800}}));
  EXPECT_EQ(cfg.get("notes_window_width"), 360);
  EXPECT_EQ(cfg.get("notes_window_height"), 1800);

  EXPECT_EQ(result("set_notes_window_bounds", {400, 470}), Json({{"success", true}, {"width", 400}, {"height", 470}}));
  const config::Config reread(root.path());
  EXPECT_EQ(reread.get("notes_window_height"), 470) << "written to the file";

  // The title bar reports the same size about three times a second: nothing is written.
  std::filesystem::remove(cfg.file_path());
  EXPECT_EQ(result("set_notes_window_bounds", {400.4, 470}).value("success", false), true);
  EXPECT_FALSE(std::filesystem::exists(cfg.file_path()));

  const struct { Json args; } refused[] = {{Json::array({"wide", 500})}, {Json::array({400, Json::object()})}};
  for (const auto& c : refused) {
    EXPECT_EQ(result("set_notes_window_bounds", c.args), Json({{"success", false}, {"message", "invalid bounds"}}));
  }
  EXPECT_FALSE(std::filesystem::exists(cfg.file_path())) << "a refused report stores nothing";
  EXPECT_EQ(cfg.get("notes_window_width"), 400);

  ASSERT_EQ(result("open_notes_companion").value("success", false), true);
  ASSERT_TRUE(notes_window());
  EXPECT_EQ(notes_window()->params().width, 400);
  EXPECT_EQ(notes_window()->params().height, 500) << "the opening raises 470 to 500";
}

TEST_F(NotesFixture, ASecondOpeningReusesTheWindowAndBringsItForward) {
  ASSERT_EQ(result("open_notes_companion").value("reused", true), false);
  const auto notes = notes_window();
  ASSERT_TRUE(notes);
  notes->maximize();
  EXPECT_EQ(result("open_notes_companion"), Json({{"success", true}, {"reused", true}}));
  EXPECT_EQ(created_notes_windows(), 1);
  EXPECT_EQ(notes->state(), "maximized") << "a maximised window is not shrunk by coming forward";
  notes->minimize();
  EXPECT_EQ(result("open_notes_companion").value("reused", false), true);
  EXPECT_EQ(notes->state(), "normal");
  EXPECT_EQ(calls_on(notes, "bring_to_front"), 2);
  EXPECT_FALSE(out.wait_for_line("] reuse existing notes window", seconds(5)).empty());
  EXPECT_EQ(created_notes_windows(), 1);
}

TEST_F(NotesFixture, OpeningsAtTheSameTimeCreateOneWindow) {
  // The main page answers slowly while the first opening reads its style sheets.
  page->bundle_delay_ms = 300;
  std::vector<Json> answers(4);
  std::vector<std::thread> pages;
  for (auto& answer : answers) pages.emplace_back([&] { answer = result("open_notes_companion"); });
  for (auto& page : pages) page.join();
  int created = 0;
  for (const auto& answer : answers) {
    EXPECT_EQ(answer.value("success", false), true) << answer;
    if (answer.value("reused", true) == false) ++created;
  }
  EXPECT_EQ(created, 1);
  EXPECT_EQ(created_notes_windows(), 1);
}

TEST_F(NotesFixture, AfterTheSystemCloseTheNextOpeningCreatesANewWindow) {
  ASSERT_EQ(result("open_notes_companion").value("reused", true), false);
  const auto first = notes_window();
  ASSERT_TRUE(first);
  ASSERT_NO_FATAL_FAILURE(close_by_system(first));
  EXPECT_EQ(result("minimize_notes_window"), Json({{"success", false}, {"message", "notes window not found"}}));
  EXPECT_EQ(result("open_notes_companion"), Json({{"success", true}, {"reused", false}}));
  EXPECT_EQ(created_notes_windows(), 2);
  EXPECT_NE(notes_window(), first);
}

TEST_F(NotesFixture, WindowOperationsWithoutANotesWindowSayItIsNotThere) {
  const Json not_found = {{"success", false}, {"message", "notes window not found"}};
  const struct {
    const char* method;
    Json expected;
  } cases[] = {
      {"minimize_notes_window", not_found},
      {"maximize_notes_window", not_found},
      {"start_notes_window_drag", not_found},
      {"start_notes_window_resize", not_found},
      {"sync_notes_window_state", not_found},
      {"is_notes_window_maximized", {{"success", true}, {"maximized", false}}},
      {"close_notes_window", {{"success", true}}},
      {"is_notes_window_pinned", {{"success", true}, {"pinned", false}}},
  };
  for (const auto& c : cases) EXPECT_EQ(result(c.method), c.expected) << c.method;
}

TEST_F(NotesFixture, WindowOperationsFallBackToTheHostWhereTheNativeOnesCannot) {
  ASSERT_EQ(result("open_notes_companion").value("success", false), true);
  const auto notes = notes_window();
  ASSERT_TRUE(notes);
  EXPECT_EQ(result("maximize_notes_window"), Json({{"success", true}}));
  EXPECT_EQ(notes->state(), "maximized");
  EXPECT_EQ(result("maximize_notes_window"), Json({{"success", true}}));
  EXPECT_EQ(notes->state(), "normal");
  EXPECT_EQ(result("minimize_notes_window"), Json({{"success", true}}));
  EXPECT_EQ(notes->state(), "minimized");
  // No native window handle on this host: a resize cannot begin.
  EXPECT_EQ(result("start_notes_window_resize", {"left"}), Json({{"success", false}}));
  EXPECT_EQ(main->state(), "normal") << "the main window is never touched";
}

TEST_F(NotesFixture, ThePinFlipsWithoutAWindowAndTheNextOpeningAppliesIt) {
  EXPECT_EQ(result("toggle_notes_pin"), Json({{"success", true}, {"pinned", true}}));
  EXPECT_EQ(result("is_notes_window_pinned"), Json({{"success", true}, {"pinned", true}}));
  EXPECT_EQ(config::Config(root.path()).get("notes_window_pinned"), true);
  EXPECT_EQ(chrome_count("set_window_topmost on"), 0);

  ASSERT_EQ(result("open_notes_companion").value("success", false), true);
  ASSERT_TRUE(testing::wait_until([&] { return chrome_count("set_window_topmost on") == 1; }));
  EXPECT_EQ(result("toggle_notes_pin"), Json({{"success", true}, {"pinned", false}}));
  EXPECT_EQ(chrome_count("set_window_topmost off"), 1);
  EXPECT_EQ(cfg.get("notes_window_pinned"), false);
  // Reuse puts the window on top as the setting says.
  EXPECT_EQ(result("open_notes_companion").value("reused", false), true);
  EXPECT_EQ(chrome_count("set_window_topmost off"), 2);
}

TEST_F(NotesFixture, APinThatCannotBeStoredRejectsTheCall) {
  std::filesystem::remove(cfg.file_path());
  std::filesystem::create_directory(cfg.file_path());
  const auto reply = call("toggle_notes_pin");
  ASSERT_TRUE(reply.settled);
  EXPECT_FALSE(reply.resolved);
  EXPECT_FALSE(reply.error.empty());
}

TEST_F(NotesFixture, ThePersistentShellNeverUsesTheLocalNotesShell) {
  const struct {
    bool persistent_shell;
    Json local_mode;
    bool local_expected;
    bool forced_line;
  } cases[] = {
      {true, "1", false, true},      {true, nullptr, false, true},  {true, "off", false, false},
      {false, nullptr, true, false}, {false, " No ", false, false},
  };
  for (const auto& c : cases) {
    configure(c.persistent_shell, true);
    ASSERT_TRUE(cfg.set("notes_local_mode", c.local_mode));
    testing::StdoutCapture lines;
    ASSERT_EQ(result("open_notes_companion").value("reused", true), false);
    const auto notes = notes_window();
    ASSERT_TRUE(notes);
    notes->simulate_shown();
    ASSERT_TRUE(lines.wait_for_line("] event shown", seconds(5)).size());
    ASSERT_TRUE(lines.caught_up());
    const std::string label = std::string(c.persistent_shell ? "shell" : "no shell") + " / " + c.local_mode.dump();
    EXPECT_EQ(lines.count("] notes_local_mode enabled: use local notes shell via localhost"), c.local_expected ? 1 : 0)
        << label;
    EXPECT_EQ(lines.count("] force notes_local_mode disabled under persistent outer shell"), c.forced_line ? 1 : 0)
        << label;
    if (!c.local_expected) {
      EXPECT_THAT(notes_shell_page(), HasSubstr("notes_companion=1")) << label;
      EXPECT_TRUE(testing::wait_until([&] { return calls_on(notes, "navigate") == 1; })) << label;
    } else {
      // The local shell mirrors the main window instead: it is never navigated away.
      EXPECT_FALSE(testing::wait_until([&] { return calls_on(notes, "navigate") > 0; }, milliseconds(200)))
          << label << ": 200 times the navigation's delay";
    }
    ASSERT_NO_FATAL_FAILURE(close_by_system(notes));
  }
}

TEST_F(NotesFixture, TheTraceSettingSwitchesTheNotesLinesOnly) {
  for (const bool trace : {true, false}) {
    configure(true, trace);
    testing::StdoutCapture lines;
    ASSERT_EQ(result("open_notes_companion").value("success", false), true);
    ASSERT_EQ(result("close_notes_window").value("success", false), true);
    ASSERT_TRUE(lines.caught_up());
    EXPECT_EQ(lines.count("] create notes window size=") > 0, trace);
    const std::string line = lines.wait_for_line("] create notes window size=", milliseconds(trace ? 5000 : 0));
    if (trace) {
      // "[OvranaNotes HH:MM:SS] create notes window size=410x500"
      ASSERT_GE(line.size(), 23u) << line;
      EXPECT_EQ(line.substr(0, 13), "[OvranaNotes ");
      EXPECT_EQ(line[15], ':');
      EXPECT_EQ(line[18], ':');
      EXPECT_EQ(line.substr(21), "] create notes window size=410x500");
    }
  }
}

TEST_F(NotesFixture, TheShownHandlerRunsOnceAndKeepsTheNotesBarAliveUntilItsWindowCloses) {
  page->bundle_answer = {{"styles", {".notes-panel{color:red}", "   ", 7}},
                         {"links", {"http://127.0.0.1:27700/app.css"}}};
  ASSERT_EQ(result("open_notes_companion").value("success", false), true);
  const auto notes = notes_window();
  ASSERT_TRUE(notes);
  notes->simulate_shown();
  ASSERT_FALSE(out.wait_for_line("] wintitle.install done", seconds(5)).empty());
  const auto keepalive_runs = [&] {
    int n = 0;
    for (const auto& c : calls()) {
      if (c.value("call", "") == "evaluate_js" && c.value("window", "") == notes->uid() &&
          c.value("script", "").find("oc-notes-titlebar") != std::string::npos)
        ++n;
    }
    return n;
  };
  ASSERT_TRUE(testing::wait_until([&] { return keepalive_runs() >= 3; }));
  ASSERT_TRUE(out.caught_up());
  EXPECT_EQ(out.count("] event shown"), 1);
  EXPECT_EQ(chrome_count("install"), 1) << "custom mode does not emulate the snap";
  EXPECT_TRUE(testing::wait_until([&] { return chrome_count("set_webview_dark_background") == 1; }));

  // The prefill script first, then the early page script, for every later document.
  const auto scripts = notes->document_scripts();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_THAT(scripts[0], HasSubstr("[\".notes-panel{color:red}\"]"));
  EXPECT_THAT(scripts[0], HasSubstr("[\"http://127.0.0.1:27700/app.css\"]"));
  EXPECT_EQ(scripts[1], "/*early page*/");

  close_by_system(notes);
  // The keep-alive is a counted step: once no step runs, it has ended.
  EXPECT_TRUE(daemon_steps::wait_until_idle(seconds(30))) << "the keep-alive of a closed notes window goes on";
}

TEST_F(NotesFixture, EachLoadHidesTheBootOverlayAndAppliesTheChromeOnceTheBarIsThere) {
  ASSERT_EQ(result("open_notes_companion").value("success", false), true);
  const auto notes = notes_window();
  ASSERT_TRUE(notes);
  notes->simulate_loaded();
  // Limits that only bound a failure: the load's worker may wait behind browsers starting beside it.
  ASSERT_FALSE(out.wait_for_line("] event loaded href=" + local_base_url() + "/oc/notes-shell", seconds(30)).empty());
  ASSERT_FALSE(out.wait_for_line("] enable_custom_chrome succeeded at idx=0", seconds(30)).empty());
  ASSERT_FALSE(out.wait_for_line("] ensure_resizable_frame called", seconds(5)).empty());
  int hides = 0;
  for (const auto& c : calls()) {
    if (c.value("call", "") == "evaluate_js" && c.value("window", "") == notes->uid() &&
        c.value("script", "").find("__ocHideDocBoot(\"notes-loaded\")") != std::string::npos)
      ++hides;
  }
  EXPECT_EQ(hides, 1) << "the early page script's overlay would keep the window black";
  EXPECT_TRUE(testing::wait_until([&] { return chrome_count("sync_max_state") >= 1; }));
  EXPECT_EQ(chrome_count("enable_custom_chrome"), 1);
}

TEST_F(NotesFixture, WithoutItsBarTheChromeWaitsFortyTriesThenAppliesAnyway) {
  page->notes_bar_present = false;
  ASSERT_EQ(result("open_notes_companion").value("success", false), true);
  const auto notes = notes_window();
  ASSERT_TRUE(notes);
  notes->simulate_loaded();
  EXPECT_FALSE(out.wait_for_line("] enable_custom_chrome succeeded at idx=40", seconds(10)).empty());
}

TEST_F(NotesFixture, RefusedOptionsAreDroppedOneAfterTheOther) {
  // A host of its own: refusals last for the host's life.
  static const auto* refusing = new std::shared_ptr<FakeHost>(std::make_shared<FakeHost>());
  const std::shared_ptr<FakeHost>& host = *refusing;
  window_host::set_active_host(host);
  host->set_script_handler(
      [page = page](const FakeWindow& w, const std::string& script) { return page->answer(w, script); });
  host->refuse_option("frameless");
  host->refuse_option("bridge");
  EXPECT_EQ(result("open_notes_companion").value("success", false), true);
  const auto notes = api->notes().get_notes_window();
  ASSERT_TRUE(notes);
  EXPECT_FALSE(notes->params().frameless);
  EXPECT_EQ(notes->params().bridge, nullptr);
  EXPECT_TRUE(out.wait_for_count("] create_window refused options", 2, seconds(5)));

  host->refuse_option("min_size");
  ASSERT_EQ(result("close_notes_window").value("success", false), true);
  const Json failed = result("open_notes_companion");
  EXPECT_EQ(failed.value("success", true), false);
  EXPECT_FALSE(failed.value("message", "").empty());
  EXPECT_FALSE(out.wait_for_line("] open failed error=", seconds(5)).empty());
}

TEST_F(NotesFixture, TheSnapshotPassesThePagesRecordOrSaysWhatWentWrong) {
  const struct {
    Json page_answer;
    Json expected;
  } cases[] = {
      {{{"success", true}, {"html", "<div id=\"notesPanel\">n</div>"}, {"href", "h"}, {"title", "t"}, {"ts", 5}},
       {{"success", true}, {"html", "<div id=\"notesPanel\">n</div>"}, {"href", "h"}, {"title", "t"}, {"ts", 5}}},
      {{{"success", false}, {"html", ""}, {"message", "notes panel not found"}, {"href", "h"}},
       {{"success", false}, {"html", ""}, {"message", "notes panel not found"}, {"href", "h"}}},
      {"a text", {{"success", false}, {"html", ""}, {"message", "snapshot empty"}}},
      {"throw", {{"success", false}, {"html", ""}, {"message", "page is gone"}}},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard lock(page->mutex);
      page->snapshot_answer = c.page_answer;
    }
    EXPECT_EQ(result("get_notes_snapshot"), c.expected) << c.page_answer;
  }
}

TEST_F(NotesFixture, AJumpNeedsTheMainPagesHandlerAndThenBringsTheMainWindowForward) {
  main->minimize();
  EXPECT_EQ(result("jump_note_source_external", {{{"anchor", {{"id", "n-1"}}}, {"sourceTitle", " 标题 "}}}),
            Json({{"success", false}, {"message", "main jump handler not ready"}}));
  EXPECT_EQ(main->state(), "minimized") << "the main window stays where it is";
  EXPECT_EQ(calls_on(main, "bring_to_front"), 0);

  page->jump_handler = true;
  EXPECT_EQ(result("jump_note_source_external", {{{"anchor", {{"id", "n-1"}}}, {"sourceTitle", " 标题 "}}}),
            Json({{"success", true}}));
  EXPECT_EQ(main->state(), "normal");
  EXPECT_EQ(calls_on(main, "bring_to_front"), 1);
  std::vector<std::string> sent;
  for (const auto& c : calls()) {
    const std::string script = c.value("script", "");
    if (c.value("call", "") == "evaluate_js" && script.find("__ovranaJumpToNoteAnchor") != std::string::npos)
      sent.push_back(script);
  }
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_THAT(sent[1], HasSubstr("({\"anchor\":{\"id\":\"n-1\"},\"sourceTitle\":\"标题\"})"));
}

TEST(NotesJump, TheRequestKeepsOnlyAMapAnchorAndATrimmedTitle) {
  const struct {
    Json payload;
    Json request;
  } cases[] = {
      {{{"anchor", {{"line", 3}}}, {"sourceTitle", "  a  "}}, {{"anchor", {{"line", 3}}}, {"sourceTitle", "a"}}},
      {{{"anchor", "n-1"}}, {{"anchor", nullptr}, {"sourceTitle", ""}}},
      {"not a map", {{"anchor", nullptr}, {"sourceTitle", ""}}},
      {{{"sourceTitle", nullptr}}, {{"anchor", nullptr}, {"sourceTitle", ""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(notes_main_page::jump_request(c.payload), c.request) << c.payload;
}

TEST(NotesPrefill, PageTextsStayDataInTheScript) {
  // A style text naming the other placeholder and closing the literal must not become script.
  const notes_prefill::Bundle bundle{.styles = {"a{}\"];alert(1);//__OC_PREFILL_LINKS__"},
                                     .links = {"http://127.0.0.1:27700/x.css?__OC_PREFILL_STYLES__"}};
  const std::string script = notes_prefill::build_notes_prefill_startup_js(bundle);
  EXPECT_THAT(script, HasSubstr("var styles = [\"a{}\\\"];alert(1);//__OC_PREFILL_LINKS__\"];"));
  EXPECT_THAT(script, HasSubstr("var links = [\"http://127.0.0.1:27700/x.css?__OC_PREFILL_STYLES__\"];"));
  EXPECT_THAT(script, HasSubstr("setTimeout(apply, 80)"));
}

TEST_F(NotesFixture, APrefillAnswerBeyondThePageScriptsBoundsIsCutToThem) {
  // What a page that replaced the bundle script's helpers could answer.
  Json links = Json::array({"http://127.0.0.1:27700/own.css", "https://elsewhere.example/steal.css",
                            "http://127.0.0.1:27700@elsewhere.example/x.css", "javascript:alert(1)",
                            "data:text/css,a{}", "//elsewhere.example/x.css"});
  Json styles = Json::array({std::string(70000, 'a')});
  for (int i = 0; i < 20; ++i) {
    links.push_back("http://127.0.0.1:27700/" + std::to_string(i) + ".css");
    styles.push_back(".notes" + std::to_string(i) + "{}");
  }
  page->bundle_answer = {{"styles", styles}, {"links", links}};
  const auto bundle = notes_prefill::extract_notes_bundle_from_main_for_prefill(main.get());
  ASSERT_EQ(bundle.styles.size(), 16u);
  EXPECT_EQ(bundle.styles[0], std::string(60000, 'a'));
  EXPECT_EQ(bundle.styles[15], ".notes14{}");
  ASSERT_FALSE(bundle.links.empty());
  EXPECT_EQ(bundle.links[0], "http://127.0.0.1:27700/own.css");
  for (const auto& link : bundle.links) EXPECT_EQ(link.rfind("http://127.0.0.1:27700/", 0), 0u) << link;
  EXPECT_EQ(bundle.links.size(), 11u) << "of the first 16 links, the five of other origins go";
}

TEST_F(NotesFixture, WithoutAMainWindowTheMainPageOperationsSaySo) {
  api->bind(nullptr, "");
  EXPECT_EQ(result("get_notes_snapshot"),
            Json({{"success", false}, {"html", ""}, {"message", "main window not found"}}));
  EXPECT_EQ(result("jump_note_source_external", {{{"anchor", nullptr}}}),
            Json({{"success", false}, {"message", "main window not found"}}));
  // The notes window still opens, with empty prefill lists.
  ASSERT_EQ(result("open_notes_companion").value("success", false), true);
}

// Last: the stop flag it sets stays set for the rest of the process.
TEST_F(NotesFixture, ClosingTheMainWindowDestroysTheNotesWindowFirst) {
  ASSERT_EQ(result("open_notes_companion").value("success", false), true);
  const auto notes = notes_window();
  ASSERT_TRUE(notes);
  EXPECT_EQ(result("close_window"), Json({{"success", true}}));
  std::vector<std::string> destroyed;
  for (const auto& c : calls()) {
    if (c.value("call", "") == "destroy") destroyed.push_back(c.value("window", ""));
  }
  EXPECT_EQ(destroyed, (std::vector<std::string>{notes->uid(), main->uid()}));
  EXPECT_EQ(api->notes().get_notes_window(), nullptr);
}

}  // namespace
}  // namespace ovrana
