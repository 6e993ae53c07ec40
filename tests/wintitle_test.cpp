// The native chrome over the simulated window layer and the fake window host:
// discovery, the frame procedure, the hit test and the child hit test.
#include "desktop/wintitle/wintitle.h"
#include "desktop/winapi/simulated/simulated_window_manager.h"
#include "desktop/winapi/winapi.h"
#include "desktop/window_host/fake/fake_host.h"
#include "desktop/wintitle/child_hit_test.h"
#include "desktop/wintitle/commands.h"
#include "desktop/wintitle/diagnostics.h"
#include "desktop/wintitle/frame_procedure.h"
#include "desktop/wintitle/hit_test.h"
#include "platform/daemon_steps.h"
#include "stdout_capture.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace ovrana::wintitle {
namespace {

using namespace winapi;
using namespace std::chrono_literals;
using testing::wait_until;
using window_host::FakeHost;

// The switches are read once: turn the debug and trace lines on before any use.
const bool g_switches_set = [] {
  ::setenv("OVRANA_WIN_DEBUG", "1", 1);
  ::setenv("OVRANA_HITTEST_TRACE", "1", 1);
  // The lambda runs during static initialisation, before any test body, so the setenv calls come
  // before the module reads the switches; SetUp asserts the returned value.
  return true;
}();

// The client's attempt counts with pauses of a millisecond: the tests wait for what happens, not for the clock.
FrameTimings quick_timings() {
  FrameTimings timings;
  // Only the three pauses are shortened. Every other FrameTimings field, such as child_passes,
  // keeps its default unless a test sets it.
  timings.search_pause = timings.child_pass_pause = timings.system_command_settle = 1ms;
  return timings;
}

// Outlives the background threads the module starts, which may still hold a window.
FakeHost& host() {
  // A function-local static creates the host on first use. Because it is never deleted, no static
  // destructor tears it down at exit.
  static auto* fake = new FakeHost();
  return *fake;
}

// Guards the four recorders below. The window procedures write them on whichever thread sends the
// message, and the tests read copies of them under the same lock.
std::mutex g_mutex;
// Every message that reached recording_procedure. Once install hooks a window, these are the
// messages the frame procedure forwarded to its previous procedure.
std::vector<UINT> g_previous_messages;
// Each script the fake host was asked to run in a page, in the order the host received it.
std::vector<std::string> g_scripts;
// The wParam of each WM_SYSCOMMAND, including the maximise commands that
// ignoring_maximise_procedure swallows.
std::vector<WPARAM> g_system_commands;
// The window's box as read at each WM_SIZE, so a test can see intermediate sizes as well as the
// final one.
std::vector<Box> g_sizes;

// Declared ahead so that recording_procedure can read the box before box itself is defined.
Box box(HWND hwnd);

// make sets this as the procedure of every test window before install. Afterwards it is the
// procedure the frame procedure falls back to. It records the message, then lets DefWindowProcW
// give the simulated default answer.
LRESULT recording_procedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // The rectangle is read before g_mutex is taken, so no window-layer call runs while the lock is
  // held.
  const std::optional<Box> sized = msg == WM_SIZE ? std::optional<Box>(box(hwnd)) : std::nullopt;
  {
    std::lock_guard lock(g_mutex);
    g_previous_messages.push_back(msg);
    if (msg == WM_SYSCOMMAND) g_system_commands.push_back(wparam);
    if (sized) g_sizes.push_back(*sized);
  }
  // The simulated default answers, such as HTCLIENT for a plain hit test, are what the tests
  // expect for forwarded messages.
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// True if any message of that kind arrived since the last clear, which happens in SetUp or in
// forget_previous_messages.
bool previous_saw(UINT msg) {
  std::lock_guard lock(g_mutex);
  return std::find(g_previous_messages.begin(), g_previous_messages.end(), msg) != g_previous_messages.end();
}

void forget_previous_messages() {
  std::lock_guard lock(g_mutex);
  g_previous_messages.clear();
}

// Packs x into the low word and y into the high word. Each is masked to 16 bits so a negative
// keeps its two's-complement word: (-1, 2) gives 0x0002FFFF.
LPARAM point_lparam(int x, int y) {
  return static_cast<LPARAM>((static_cast<std::uint32_t>(y) & 0xFFFF) << 16 | (static_cast<std::uint32_t>(x) & 0xFFFF));
}

// If GetWindowRect fails, the value-initialised rectangle stays all zero; the return value is not
// checked.
RECT rect_of(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}

// Turns edges into left, top, width, height. For example, {100, 100, 1100, 800} becomes {100, 100,
// 1000, 700}.
Box box(HWND hwnd) {
  const RECT r = rect_of(hwnd);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// Ties a host window to its simulated handles. container and view stay 0 unless make was asked for
// children.
struct TestWindow {
  std::shared_ptr<window_host::Window> win;
  HWND hwnd = 0;
  HWND container = 0;
  HWND view = 0;
};

// Each test gets a fresh simulated window layer and empty recorders. Windows made through make are
// destroyed, and the daemon threads are drained, before the layer is removed.
class WintitleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_switches_set);
    // A new manager per test keeps windows, monitors, metrics and cursor scripts from one test out
    // of the next. Tests that set no monitors rely on a work area of (0, 0)-(1920, 1040).
    sim_ = std::make_shared<SimulatedWindowManager>();
    set_window_manager(sim_);
    std::lock_guard lock(g_mutex);
    g_previous_messages.clear();
    g_scripts.clear();
    g_system_commands.clear();
    g_sizes.clear();
    // Every script the module asks the host to run is recorded, and an empty Json is returned as
    // its result.
    host().set_script_handler([](const window_host::FakeWindow&, const std::string& script) {
      std::lock_guard lock(g_mutex);
      g_scripts.push_back(script);
      return Json();
    });
  }
  void TearDown() override {
    // Only the host windows made through make are destroyed here; tests that create a host window
    // directly destroy it themselves.
    for (auto& w : made_) w.win->destroy();
    // Notifications and snaps run on daemon threads that reach the recorders and the window layer.
    EXPECT_TRUE(daemon_steps::wait_until_idle(std::chrono::seconds(30)));
    // Only after the wait is the window layer cleared, so no daemon step finds it missing.
    set_window_manager(nullptr);
  }

  // A top-level window standing for a host form (or for none), with the host's
  // browser container and web view as its children.
  TestWindow make(const std::string& title, RECT rect, bool with_form = true, bool with_children = false) {
    window_host::WindowParams params;
    params.title = title;
    TestWindow w;
    w.win = host().create_window(params);
    // With with_form, the simulated window carries the host form's handle and can be found by it.
    // Without it, only the title matches.
    w.hwnd = sim_->create_window(
        {"OvranaForm", title, WS_OVERLAPPEDWINDOW, rect, 0, with_form ? w.win->form().handle() : 0});
    // The recording procedure is set before install runs, so the hook records it as the old
    // procedure.
    SetWindowLongPtrW(w.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(recording_procedure));
    if (with_children) {
      // The container is a child of the top-level window, and the view a child of the container.
      // Both start with the window's rectangle, and each carries its host handle.
      w.container =
          sim_->create_window({"OvranaBrowser", "", WS_CHILD, rect, w.hwnd, w.win->browser_container().handle()});
      w.view = sim_->create_window({"OvranaWebView", "", WS_CHILD, rect, w.container, w.win->web_view().handle()});
    }
    // Only windows recorded here are destroyed in TearDown.
    made_.push_back(w);
    return w;
  }

  // install works in the background. The capture starts before the call so the confirming line
  // cannot be missed, and an empty result means the wait timed out.
  void install_and_wait(const TestWindow& w, bool emulate_snap) {
    testing::StdoutCapture capture;
    install(*w.win, emulate_snap, quick_timings());
    ASSERT_FALSE(capture.wait_for_line("[wintitle] WndProc installed HWND=" + hex(w.hwnd), 10s).empty());
  }

  // x and y are relative to the window's top-left. The message goes through the window's current
  // procedure, which is the frame procedure once installed.
  LRESULT hit(HWND hwnd, int x, int y) {
    const RECT r = rect_of(hwnd);
    return SendMessageW(hwnd, WM_NCHITTEST, 0, point_lparam(r.left + x, r.top + y));
  }

  // Returns a copy taken under the lock, so callers can scan it while procedures keep recording.
  std::vector<std::string> scripts() {
    std::lock_guard lock(g_mutex);
    return g_scripts;
  }

  std::shared_ptr<SimulatedWindowManager> sim_;
  std::vector<TestWindow> made_;
};

// The cases show that null and empty keep the default, and off words turn a switch off regardless
// of case or surrounding spaces. Any other non-empty value turns it on, even when the default is
// off.
TEST(WintitleSwitches, ValuesSwitchOffOnlyOnOffWords) {
  struct Case {
    const char* value;
    bool default_on;
    bool expected;
  } cases[] = {
      {nullptr, true, true}, {nullptr, false, false}, {"", true, true},          {"", false, false},
      {"0", true, false},    {" No ", true, false},   {"OFF", true, false},      {"false", true, false},
      {"1", false, true},    {"yes", false, true},    {"anything", false, true}, {" 2 ", false, true},
  };
  for (const Case& c : cases) {
    // An unset value is printed as "(unset)", so a failing case stays readable.
    EXPECT_EQ(switch_value(c.value, c.default_on), c.expected) << (c.value ? c.value : "(unset)");
  }
}

// Both words are read as signed 16-bit values. In 0x8000'7FFF the low word 0x7FFF gives x 32767
// and the high word 0x8000 gives y -32768.
TEST(WintitleCoordinates, SignedWordsOfAnLparam) {
  struct Case {
    LPARAM lparam;
    int x, y;
  } cases[] = {
      {point_lparam(10, 20), 10, 20},
      {point_lparam(-1200, -50), -1200, -50},
      {static_cast<LPARAM>(0x8000'7FFF), 32767, -32768},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::signed_lo(c.lparam), c.x);
    EXPECT_EQ(detail::signed_hi(c.lparam), c.y);
  }
}

TEST_F(WintitleTest, HitTestAnswersTheBandsAndTheCaption) {
  const TestWindow w = make("Hit", {100, 100, 1100, 800});
  install_and_wait(w, true);
  // The cases are relative to the window's top-left at (100, 100). Points up to 10 from an edge
  // size that edge, 14 by 14 squares are corners, y up to 35 is caption, and the right-most 140
  // pixels of the caption band get no code.
  const int width = 1000, height = 700;
  struct Case {
    int x, y;
    std::optional<LRESULT> expected;
  } cases[] = {
      {14, 14, HTTOPLEFT},
      {15, 10, HTTOP},
      {15, 11, HTCAPTION},
      {width - 141, 20, HTCAPTION},
      {width - 140, 20, std::nullopt},
      {width - 14, 14, HTTOPRIGHT},
      {14, height - 14, HTBOTTOMLEFT},
      {width - 1, height - 1, HTBOTTOMRIGHT},
      {10, 300, HTLEFT},
      {width - 10, 300, HTRIGHT},
      {500, height - 10, HTBOTTOM},
      {500, 35, HTCAPTION},
      {500, 36, std::nullopt},
      {500, 300, std::nullopt},
  };
  for (const Case& c : cases) {
    // nullopt means the module leaves the point to the previous procedure.
    EXPECT_EQ(detail::hit_test_for_top_window(w.hwnd, point_lparam(100 + c.x, 100 + c.y)), c.expected)
        << c.x << "," << c.y;
  }
  // Through the procedure: a code unchanged; without one, the previous procedure's answer.
  EXPECT_EQ(hit(w.hwnd, 14, 14), HTTOPLEFT);
  // No code from the module here, so the recording procedure's DefWindowProcW answers HTCLIENT.
  // The next check shows the message really was forwarded.
  EXPECT_EQ(hit(w.hwnd, 500, 300), HTCLIENT);
  EXPECT_TRUE(previous_saw(WM_NCHITTEST));

  // Once maximised, the sizing bands vanish: the top-left corner gets no code, while y 10 is still
  // caption and y 36 is not.
  ShowWindow(w.hwnd, SW_SHOWMAXIMIZED);
  ASSERT_TRUE(IsZoomed(w.hwnd));
  const RECT r = rect_of(w.hwnd);
  EXPECT_EQ(detail::hit_test_for_top_window(w.hwnd, point_lparam(r.left, r.top)), std::nullopt);
  EXPECT_EQ(detail::hit_test_for_top_window(w.hwnd, point_lparam(r.left, r.top + 10)), HTCAPTION);
  EXPECT_EQ(detail::hit_test_for_top_window(w.hwnd, point_lparam(r.left, r.top + 36)), std::nullopt);
  EXPECT_EQ(detail::hit_test_for_top_window(w.hwnd, point_lparam(r.right - 1, r.bottom - 1)), std::nullopt);
  // With the extra false argument, even a point that would otherwise be caption gets no code.
  EXPECT_EQ(detail::hit_test_for_top_window(w.hwnd, point_lparam(r.left + 500, r.top + 20), false), std::nullopt);
}

TEST_F(WintitleTest, AWiderButtonAreaLeavesMoreOfTheCaptionBandToThePage) {
  const TestWindow w = make("Buttons", {100, 100, 510, 600});
  const TestWindow other = make("Other", {100, 100, 510, 600});
  // The setting belongs to w alone. Both windows are 410 wide, so for w x 219 is the last caption
  // pixel, while other keeps caption up to x 269.
  ASSERT_TRUE(set_caption_button_area(*w.win, 190));
  const struct {
    const TestWindow& window;
    int x;
    std::optional<LRESULT> expected;
  } cases[] = {
      {w, 410 - 191, HTCAPTION},        {w, 410 - 190, std::nullopt},   // the fourth button from the right
      {w, 410 - 141, std::nullopt},     {other, 410 - 141, HTCAPTION},  // other windows keep the built-in width
      {other, 410 - 140, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::hit_test_for_top_window(c.window.hwnd, point_lparam(100 + c.x, 100 + 20)), c.expected)
        << c.window.win->title() << " x=" << c.x;
  }
}

TEST_F(WintitleTest, BandsGrowWithTheFrameMetrics) {
  struct Case {
    int frame, padded;
    HitBands expected;
  } cases[] = {
      {4, 4, {10, 10, 10, 14}},
      {8, 4, {14, 13, 13, 14}},
      {12, 4, {18, 17, 17, 18}},
      {-9, 0, {10, 10, 10, 14}},
  };
  for (const Case& c : cases) {
    sim_->set_metric(SM_CXFRAME, c.frame);
    sim_->set_metric(SM_CYFRAME, c.frame);
    sim_->set_metric(SM_CXPADDEDBORDER, c.padded);
    // Each case sets the frame metrics, then derives the bands from the insets they produce. The
    // last case shows that negative metrics give the same bands as frame 4 with padding 4.
    const HitBands b = hit_bands(detail::frame_insets());
    EXPECT_EQ(b.top, c.expected.top) << c.frame;
    EXPECT_EQ(b.side, c.expected.side) << c.frame;
    EXPECT_EQ(b.bottom, c.expected.bottom) << c.frame;
    EXPECT_EQ(b.corner, c.expected.corner) << c.frame;
  }
}

TEST_F(WintitleTest, HitTestReadsNegativeScreenPoints) {
  // A monitor to the left of the primary one: its screen x values are all negative.
  sim_->set_monitors({{{-1920, 0, 0, 1080}, {-1920, 0, 0, 1040}}, {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}});
  const TestWindow w = make("Left monitor", {-1500, 100, -700, 700});
  install_and_wait(w, true);
  // x -1497 is 3 pixels inside the left edge. The low word must be read as signed for this to be
  // HTLEFT.
  EXPECT_EQ(SendMessageW(w.hwnd, WM_NCHITTEST, 0, point_lparam(-1500 + 3, 400)), HTLEFT);
  // Twenty pixels below the window's top and well away from the buttons, so this is caption.
  EXPECT_EQ(SendMessageW(w.hwnd, WM_NCHITTEST, 0, point_lparam(-1100, 120)), HTCAPTION);
}

TEST_F(WintitleTest, CustomChromeMakesTheWholeWindowClientUnlessMaximised) {
  // The second monitor's work area starts 30 pixels below its top, so maximised sizes and
  // positions differ from the monitor's own.
  sim_->set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 3840, 1080}, {1920, 30, 3840, 1080}}});
  const TestWindow w = make("Chrome", {2000, 200, 2800, 800});
  install_and_wait(w, false);
  ASSERT_TRUE(enable_custom_chrome(*w.win));
  forget_previous_messages();
  // SWP_FRAMECHANGED makes the window layer ask for the frame again, so the client rectangle is
  // recomputed under custom chrome.
  SetWindowPos(w.hwnd, 0, 2000, 200, 800, 600, SWP_NOZORDER | SWP_FRAMECHANGED);
  // In the normal state the client rectangle equals the whole window rectangle.
  const RECT normal = sim_->client_rect(w.hwnd);
  EXPECT_EQ(normal.left, 2000);
  EXPECT_EQ(normal.top, 200);
  EXPECT_EQ(normal.right, 2800);
  EXPECT_EQ(normal.bottom, 800);

  // Left uninitialised: the frame procedure must fill every field checked below.
  MINMAXINFO info;
  EXPECT_EQ(SendMessageW(w.hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
  // The maximised position is relative to the monitor: work area top 30 minus monitor top 0. The
  // size is the work area's 1920 by 1050.
  EXPECT_EQ(info.ptMaxPosition.x, 0);
  EXPECT_EQ(info.ptMaxPosition.y, 30);
  EXPECT_EQ(info.ptMaxSize.x, 1920);
  EXPECT_EQ(info.ptMaxSize.y, 1050);
  // The frame procedure answered alone; the message was not forwarded.
  EXPECT_FALSE(previous_saw(WM_GETMINMAXINFO));

  ShowWindow(w.hwnd, SW_SHOWMAXIMIZED);
  const RECT zoomed = rect_of(w.hwnd);
  EXPECT_EQ(zoomed.left, 1920);
  EXPECT_EQ(zoomed.top, 30);
  EXPECT_EQ(zoomed.right, 3840);
  EXPECT_EQ(zoomed.bottom, 1080);
  // While maximised, the client is inset 8 pixels on every side of the window: 1920 + 8 = 1928 and
  // 1080 - 8 = 1072.
  const RECT client = sim_->client_rect(w.hwnd);
  EXPECT_EQ(client.left, 1928);
  EXPECT_EQ(client.top, 38);
  EXPECT_EQ(client.right, 3832);
  EXPECT_EQ(client.bottom, 1072);
  EXPECT_FALSE(previous_saw(WM_NCCALCSIZE));

  // The contents are arbitrary. With wParam 0, only the forwarding is checked.
  RECT untouched{1, 2, 3, 4};
  EXPECT_EQ(SendMessageW(w.hwnd, WM_NCCALCSIZE, 0, reinterpret_cast<LPARAM>(&untouched)), 0);
  EXPECT_TRUE(previous_saw(WM_NCCALCSIZE)) << "wParam 0 goes to the previous procedure";
}

TEST_F(WintitleTest, WithoutCustomChromeTheFrameMessagesReachThePreviousProcedure) {
  const TestWindow w = make("Plain", {100, 100, 900, 700});
  install_and_wait(w, false);
  NCCALCSIZE_PARAMS params;
  // The previous procedure rewrites rgrc[0] in place. Its new top is the window's top plus the
  // simulated frame and caption.
  params.rgrc[0] = rect_of(w.hwnd);
  SendMessageW(w.hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params));
  MINMAXINFO info;
  SendMessageW(w.hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_TRUE(previous_saw(WM_NCCALCSIZE));
  EXPECT_TRUE(previous_saw(WM_GETMINMAXINFO));
  // Without custom chrome, the band logic still answers the hit test.
  EXPECT_EQ(hit(w.hwnd, 500, 20), HTCAPTION);
  EXPECT_EQ(params.rgrc[0].top, 100 + 8 + 23) << "the previous procedure's own frame";
}

TEST_F(WintitleTest, SnapEmulationAtTheEndOfAMove) {
  // Work area (0, 0)-(1920, 1040).
  struct Case {
    const char* name;
    RECT start;
    bool zoomed;
    bool snapped;
    // Each case says whether the module snapped the window and the box it should end with.
    Box expected;
  } cases[] = {
      {"top 14 below the work area's top maximises", {300, 14, 1100, 614}, false, true, {0, 0, 1920, 1040}},
      {"top 15 below and left 14 inside: left half", {14, 15, 814, 615}, false, true, {0, 0, 960, 1040}},
      {"top-left corner maximises, not left half", {0, 0, 800, 600}, false, true, {0, 0, 1920, 1040}},
      {"right edge 14 inside: right half", {1106, 300, 1906, 900}, false, true, {960, 0, 960, 1040}},
      {"away from the edges: nothing", {300, 300, 1100, 900}, false, false, {300, 300, 800, 600}},
  };
  for (const Case& c : cases) {
    const TestWindow w = make(c.name, c.start);
    // Seeds a dummy manual-maximise record, so each case shows whether the snap replaces it or
    // drops it.
    state::set_manual_max(w.hwnd, {{1, 2, 3, 4}, {9, 9, 9, 9}});
    // The cases show the thresholds. A top within 14 of the work area's top maximises, and this
    // wins over a left edge also at the edge. A left or right edge within 14 of the side gives
    // that half. Anything else leaves the window and ends the record.
    EXPECT_EQ(detail::apply_snap_from_rect(*w.win, w.hwnd), c.snapped) << c.name;
    EXPECT_EQ(box(w.hwnd), c.expected) << c.name;
    const auto record = state::manual_max(w.hwnd);
    // Only the maximising cases keep a record, and its restore box is the window's box before the
    // snap.
    if (c.expected == Box{0, 0, 1920, 1040}) {
      ASSERT_TRUE(record) << c.name;
      EXPECT_EQ(record->restore,
                (Box{c.start.left, c.start.top, c.start.right - c.start.left, c.start.bottom - c.start.top}));
    } else {
      EXPECT_FALSE(record) << c.name << ": halves and plain moves end the manual maximise";
    }
  }
  const TestWindow zoomed = make("zoomed", {300, 300, 1100, 900});
  ShowWindow(zoomed.hwnd, SW_SHOWMAXIMIZED);
  const Box before = box(zoomed.hwnd);
  // A window the system zoomed is neither snapped nor moved.
  EXPECT_FALSE(detail::apply_snap_from_rect(*zoomed.win, zoomed.hwnd));
  EXPECT_EQ(box(zoomed.hwnd), before);
  EXPECT_TRUE(IsZoomed(zoomed.hwnd));

  // A press on a manually maximised window's caption moves it nowhere; it must still restore.
  const TestWindow manual = make("manually maximised", {300, 300, 1100, 900});
  ASSERT_TRUE(detail::maximize_to_work_area(manual.hwnd));
  // No snap happens, yet the manual record survives, so the restore below still finds it.
  EXPECT_FALSE(detail::apply_snap_from_rect(*manual.win, manual.hwnd));
  ASSERT_TRUE(detail::restore_from_manual_max(manual.hwnd));
  EXPECT_EQ(box(manual.hwnd), (Box{300, 300, 800, 600}));
}

TEST_F(WintitleTest, AMoveEndingAtTheLeftEdgeSnapsToTheLeftHalf) {
  const TestWindow w = make("Drag", {400, 300, 1200, 900});
  install_and_wait(w, true);
  // The press is 20 below the window's top. The pointer ends 395 left and 20 down of it, leaving
  // the window at left 5 and top 320: within 14 of the left side and more than 14 below the top.
  sim_->set_cursor({600, 320});
  sim_->script_pointer({{400, 330}, {205, 340}});
  SendMessageW(w.hwnd, WM_NCLBUTTONDOWN, HTCAPTION, point_lparam(600, 320));
  // The snap runs after the move on a background thread, so the test polls for it. On failure it
  // prints the left edge.
  EXPECT_TRUE(wait_until([&] { return box(w.hwnd) == Box{0, 0, 960, 1040}; })) << box(w.hwnd)[0];
  // A left half counts as not maximised, and the page must be told so.
  EXPECT_TRUE(wait_until([&] {
    for (const auto& s : scripts()) {
      if (s.find("_ocTitlebarSetMaximized(false)") != std::string::npos) return true;
    }
    return false;
  }));
}

TEST_F(WintitleTest, CaptionDoubleClickWithSnapEmulation) {
  const TestWindow w = make("Double", {200, 150, 1000, 750});
  install_and_wait(w, true);
  // With snap emulation, the first double-click maximises to the work area and keeps a manual
  // record.
  SendMessageW(w.hwnd, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
  EXPECT_EQ(box(w.hwnd), (Box{0, 0, 1920, 1040}));
  EXPECT_TRUE(IsZoomed(w.hwnd)) << "SC_MAXIMIZE follows the manual maximise";
  ASSERT_TRUE(state::manual_max(w.hwnd));
  EXPECT_TRUE(detail::is_maximized(w.hwnd));

  // The second double-click puts back the box from before the first one, drops the record, and
  // tells the page. The script guards the call with a typeof check.
  SendMessageW(w.hwnd, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
  EXPECT_EQ(box(w.hwnd), (Box{200, 150, 800, 600}));
  EXPECT_FALSE(state::manual_max(w.hwnd));
  EXPECT_FALSE(detail::is_maximized(w.hwnd));
  const auto sent = scripts();
  ASSERT_FALSE(sent.empty());
  EXPECT_NE(sent.back().find("_ocTitlebarSetMaximized(false)"), std::string::npos);
  EXPECT_NE(sent.back().find("typeof window._ocTitlebarSetMaximized === 'function'"), std::string::npos);
}

TEST_F(WintitleTest, CaptionDoubleClickOnAZoomedWindowWithoutARecordRestores) {
  const TestWindow w = make("Zoomed", {200, 150, 1000, 750});
  install_and_wait(w, true);
  // Custom chrome is on, but no manual record exists for this window.
  ASSERT_TRUE(enable_custom_chrome(*w.win));
  ShowWindow(w.hwnd, SW_SHOWMAXIMIZED);
  ASSERT_TRUE(IsZoomed(w.hwnd));
  SendMessageW(w.hwnd, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
  EXPECT_FALSE(IsZoomed(w.hwnd)) << "SC_RESTORE follows";
  EXPECT_EQ(box(w.hwnd), (Box{200, 150, 800, 600}));
  // The work area no longer matches the window's rectangle, so the window no longer counts as
  // maximised.
  EXPECT_FALSE(detail::is_maximized(w.hwnd)) << "the record of the work area no longer matches";
}

TEST_F(WintitleTest, CaptionDoubleClickWithoutSnapEmulationUsesSystemCommands) {
  const TestWindow w = make("Native", {200, 150, 1000, 750});
  install_and_wait(w, false);
  // The capture starts before the double-click so the log line of the first command is kept.
  testing::StdoutCapture capture;
  SendMessageW(w.hwnd, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
  EXPECT_TRUE(IsZoomed(w.hwnd));
  EXPECT_FALSE(state::manual_max(w.hwnd));
  // 0xf030 is SC_MAXIMIZE, logged in hex as the command run on the host's UI thread.
  EXPECT_FALSE(capture.wait_for_line("syscommand ui-thread cmd=0xf030 took=", 5s).empty());
  SendMessageW(w.hwnd, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
  EXPECT_FALSE(IsZoomed(w.hwnd));
  EXPECT_EQ(box(w.hwnd), (Box{200, 150, 800, 600}));
}

TEST_F(WintitleTest, InstallTwiceHooksOnceAndKeepsTheFirstSetting) {
  const TestWindow w = make("Twice", {200, 150, 1000, 750});
  install_and_wait(w, false);
  const LONG_PTR hooked = GetWindowLongPtrW(w.hwnd, GWLP_WNDPROC);
  // The first install replaced the recording procedure with the frame procedure.
  EXPECT_EQ(hooked, reinterpret_cast<LONG_PTR>(frame_procedure));
  testing::StdoutCapture capture;
  install(*w.win, true, quick_timings());
  // The second install changes nothing, and it logs why.
  EXPECT_FALSE(capture.wait_for_line("install skip already-hooked hwnd=" + hex(w.hwnd), 10s).empty());
  EXPECT_EQ(GetWindowLongPtrW(w.hwnd, GWLP_WNDPROC), hooked);
  ASSERT_TRUE(state::install_record(w.hwnd));
  // The saved old procedure is still the one make set, not the frame procedure itself.
  EXPECT_EQ(state::install_record(w.hwnd)->old, recording_procedure);
  // The second call's true is ignored; the first install's false stays.
  EXPECT_FALSE(detail::emulate_snap_enabled(w.hwnd));
}

TEST_F(WintitleTest, InstallReportsAWindowThatIsNeverFound) {
  window_host::WindowParams params;
  params.title = "Nowhere to be found";
  auto win = host().create_window(params);
  testing::StdoutCapture capture;
  // No simulated window carries this title or form, so every search attempt fails.
  install(*win, true, quick_timings());
  EXPECT_FALSE(capture.wait_for_line("[wintitle] HWND not found", 15s).empty());
  // The trace line for attempt index 179 carries the host window's uid.
  EXPECT_NE(capture.wait_for_line("install waiting hwnd idx=179", 1s).find("win_id=" + win->uid()), std::string::npos)
      << "the last of the 180 attempts is traced";
  win->destroy();
}

TEST_F(WintitleTest, StyleOperations) {
  const TestWindow w = make("Styles", {100, 100, 900, 700});
  // Borderless chrome strips the caption and the sizing frame but keeps the maximise box.
  ASSERT_TRUE(enforce_borderless_chrome(*w.win));
  LONG_PTR style = GetWindowLongPtrW(w.hwnd, GWL_STYLE);
  EXPECT_FALSE(style & WS_CAPTION);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_TRUE(style & WS_MAXIMIZEBOX);
  // The sizing frame returns without the caption, and custom chrome is still off.
  ASSERT_TRUE(ensure_resizable_frame(*w.win));
  style = GetWindowLongPtrW(w.hwnd, GWL_STYLE);
  EXPECT_TRUE(style & WS_THICKFRAME);
  EXPECT_FALSE(style & WS_CAPTION);
  EXPECT_FALSE(detail::custom_chrome_enabled(w.hwnd));

  // Custom chrome restores the full caption style and sets DWM border, caption colour and
  // dark-mode attributes. The test checks their exact bytes.
  ASSERT_TRUE(enable_custom_chrome(*w.win));
  style = GetWindowLongPtrW(w.hwnd, GWL_STYLE);
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_TRUE(detail::custom_chrome_enabled(w.hwnd));
  const auto border = sim_->dwm_attribute(w.hwnd, DWMWA_BORDER_COLOR);
  ASSERT_TRUE(border);
  EXPECT_EQ(*border, (std::vector<unsigned char>{0xFE, 0xFF, 0xFF, 0xFF}));
  const auto caption = sim_->dwm_attribute(w.hwnd, DWMWA_CAPTION_COLOR);
  ASSERT_TRUE(caption);
  EXPECT_EQ(*caption, (std::vector<unsigned char>{5, 5, 5, 0}));
  EXPECT_TRUE(sim_->dwm_attribute(w.hwnd, DWMWA_USE_IMMERSIVE_DARK_MODE));
  EXPECT_TRUE(force_frame_refresh(*w.win));

  window_host::WindowParams params;
  params.title = "No such window";
  auto missing = host().create_window(params);
  // A host window with no matching native window makes every style operation fail.
  EXPECT_FALSE(enable_custom_chrome(*missing));
  EXPECT_FALSE(ensure_resizable_frame(*missing));
  EXPECT_FALSE(enforce_borderless_chrome(*missing));
  EXPECT_FALSE(force_frame_refresh(*missing));
  missing->destroy();
}

TEST_F(WintitleTest, ResolveFindsByFormThenTitleAndSearchesAgainAfterDestroy) {
  // Neither window has a form, so only their shared title can find them.
  const TestWindow first = make("Shared title", {0, 0, 100, 100}, false);
  const TestWindow second = make("Shared title", {0, 0, 100, 100}, false);
  // The title search returns the first window holding that title, even for the second host window.
  EXPECT_EQ(detail::resolve(*second.win), first.hwnd) << "the title search takes the first window with the title";
  const TestWindow formed = make("Formed", {0, 0, 100, 100}, true, true);
  EXPECT_EQ(detail::find_hwnd(*formed.win), formed.hwnd);
  sim_->set_window_text(formed.hwnd, "Renamed");
  // After the rename, only the form handle still matches, and it is found first.
  EXPECT_EQ(detail::find_hwnd(*formed.win), formed.hwnd) << "the form wins over the title";

  // Destroying the first window forces a fresh search. The search now finds the second window and
  // caches it under the host window's uid.
  sim_->destroy_window(first.hwnd);
  EXPECT_EQ(detail::resolve(*second.win), second.hwnd);
  EXPECT_EQ(state::cached_hwnd(second.win->uid()), second.hwnd);
}

TEST_F(WintitleTest, MaximisedStateToleratesTwoPixels) {
  struct Case {
    Box moved;
    bool maximized;
  } cases[] = {
      {{2, 2, 1918, 1038}, true},  {{-2, -2, 1922, 1042}, true}, {{0, 0, 1920, 1040}, true},
      {{3, 0, 1920, 1040}, false}, {{0, 0, 1920, 1043}, false},  {{0, -3, 1920, 1040}, false},
  };
  for (const Case& c : cases) {
    const TestWindow w = make("Tolerance", {100, 100, 900, 700});
    ASSERT_TRUE(detail::maximize_to_work_area(w.hwnd));
    detail::set_window_rect(w.hwnd, c.moved[0], c.moved[1], c.moved[2], c.moved[3]);
    EXPECT_EQ(detail::is_maximized(w.hwnd), c.maximized) << c.moved[0] << "," << c.moved[1] << "," << c.moved[3];
    // A mismatch does more than answer false: it removes the record, so the window cannot be
    // restored to the old box.
    EXPECT_EQ(state::manual_max(w.hwnd).has_value(), c.maximized) << "a mismatch removes the record";
  }
}

TEST_F(WintitleTest, ManualMaximiseAndItsUndo) {
  const TestWindow w = make("Manual", {100, 100, 900, 700});
  ASSERT_TRUE(detail::maximize_to_work_area(w.hwnd));
  // A manual maximise is not a native zoom, yet is_maximized reports it.
  EXPECT_FALSE(IsZoomed(w.hwnd));
  EXPECT_TRUE(detail::is_maximized(w.hwnd));
  ASSERT_TRUE(detail::maximize_to_work_area(w.hwnd));
  EXPECT_EQ(state::manual_max(w.hwnd)->restore, (Box{0, 0, 1920, 1040})) << "a second maximise records the work area";
  ASSERT_TRUE(detail::restore_from_manual_max(w.hwnd));
  // The first restore consumed the record, so a second restore has nothing to undo.
  EXPECT_FALSE(detail::restore_from_manual_max(w.hwnd));

  // With no monitors, no work area can be read.
  sim_->set_monitors({});
  const TestWindow unread = make("No work area", {100, 100, 900, 700});
  detail::maximize_to_work_area(unread.hwnd);
  EXPECT_TRUE(IsZoomed(unread.hwnd)) << "without a work area the maximise is native";
  EXPECT_FALSE(state::manual_max(unread.hwnd));
  EXPECT_FALSE(detail::restore_from_manual_max(unread.hwnd));
  // Snapping to a half needs a work area too.
  EXPECT_FALSE(detail::snap_left(unread.hwnd));
}

TEST_F(WintitleTest, HalvesOfTheWorkArea) {
  struct Case {
    RECT work;
    Box left, right;
  } cases[] = {
      {{0, 0, 1000, 700}, {0, 0, 500, 700}, {500, 0, 500, 700}},
      {{0, 0, 500, 700}, {0, 0, 320, 700}, {180, 0, 320, 700}},
      {{100, 50, 1100, 250}, {100, 50, 500, 240}, {600, 50, 500, 240}},
  };
  for (const Case& c : cases) {
    // The monitor is the work area widened to start at x's left, from y 0, with 40 pixels more at
    // the bottom.
    sim_->set_monitors({{{c.work.left, 0, c.work.right, c.work.bottom + 40}, c.work}});
    const TestWindow w = make("Halves", {c.work.left + 10, c.work.top + 10, c.work.left + 200, c.work.top + 150});
    ASSERT_TRUE(detail::snap_left(w.hwnd));
    EXPECT_EQ(box(w.hwnd), c.left);
    ASSERT_TRUE(detail::snap_right(w.hwnd));
    EXPECT_EQ(box(w.hwnd), c.right);
  }
}

TEST_F(WintitleTest, ChildrenAnswerTheTopLevelBands) {
  const TestWindow w = make("Children", {100, 100, 1100, 800}, true, true);
  // The children are smaller than the window: the bands come from the top-level rectangle.
  SetWindowPos(w.view, 0, 110, 110, 980, 680, SWP_NOZORDER);
  testing::StdoutCapture capture;
  install_and_wait(w, true);
  ASSERT_FALSE(capture.wait_for_line("child subclass installed hwnd=" + hex(w.view), 10s).empty());
  ASSERT_FALSE(capture.wait_for_line("child subclass installed hwnd=" + hex(w.container), 10s).empty());
  EXPECT_EQ(GetWindowLongPtrW(w.hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(frame_procedure))
      << "the top-level window is never subclassed as a child";
  ASSERT_TRUE(state::child_record(w.view));
  // The view began with the default procedure, and the second discovery did not subclass it again.
  EXPECT_EQ(state::child_record(w.view)->old, DefWindowProcW) << "subclassed once though found twice";
  EXPECT_EQ(state::child_record(w.view)->parent, w.hwnd);

  struct Case {
    int x, y;
    LRESULT expected;
  } cases[] = {
      {500, 20, HTCAPTION},      {1000 - 100, 20, HTCLIENT}, {500, 300, HTCLIENT},
      {995, 695, HTBOTTOMRIGHT}, {3, 300, HTLEFT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SendMessageW(w.view, WM_NCHITTEST, 0, point_lparam(100 + c.x, 100 + c.y)), c.expected)
        << c.x << "," << c.y;
  }
  // Manual maximise, no native zoom: the module still treats the window as maximised.
  detail::maximize_to_work_area(w.hwnd);
  const RECT r = rect_of(w.hwnd);
  EXPECT_EQ(SendMessageW(w.view, WM_NCHITTEST, 0, point_lparam(r.right - 2, r.bottom - 2)), HTNOWHERE)
      << "no sizing code while maximised: the child's own answer (outside its rectangle)";
  EXPECT_EQ(SendMessageW(w.view, WM_NCHITTEST, 0, point_lparam(r.left + 300, r.top + 20)), HTCAPTION);
}

TEST_F(WintitleTest, ChildrenThatAppearAfterTheInstallAreSubclassedByALaterPass) {
  const TestWindow w = make("Late children", {100, 100, 1100, 800});
  FrameTimings timings = quick_timings();
  // A second or more of passes, ending on their own.
  timings.child_passes = 200;
  timings.child_pass_pause = 5ms;
  testing::StdoutCapture capture;
  install(*w.win, true, timings);
  ASSERT_FALSE(capture.wait_for_line("[wintitle] WndProc installed HWND=" + hex(w.hwnd), 10s).empty());
  // No child exists yet at install time, so nothing has been subclassed.
  EXPECT_EQ(capture.count("child subclass installed"), 0);
  // The container appears after the install and can only be picked up by a later pass.
  const HWND container = sim_->create_window(
      {"OvranaBrowser", "", WS_CHILD, {100, 100, 1100, 800}, w.hwnd, w.win->browser_container().handle()});
  ASSERT_FALSE(capture.wait_for_line("child subclass installed hwnd=" + hex(container), 10s).empty());
  EXPECT_EQ(SendMessageW(container, WM_NCHITTEST, 0, point_lparam(100 + 500, 100 + 20)), HTCAPTION);
}

TEST_F(WintitleTest, NotifyTellsThePageTheMaximisedState) {
  const TestWindow w = make("Notify", {100, 100, 900, 700});
  // Each call sends one script that reflects the state at that moment: first not maximised, then
  // maximised.
  detail::notify_js(*w.win, w.hwnd);
  detail::maximize_to_work_area(w.hwnd);
  detail::notify_js(*w.win, w.hwnd);
  const auto sent = scripts();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].find("_ocTitlebarSetMaximized(false)"), std::string::npos);
  EXPECT_NE(sent[1].find("_ocTitlebarSetMaximized(true)"), std::string::npos);
}

TEST_F(WintitleTest, SystemCommandRunsThroughTheFormOrFallsBack) {
  const TestWindow formed = make("Formed command", {100, 100, 900, 700});
  const TestWindow bare = make("Bare command", {100, 100, 900, 700}, false);
  testing::StdoutCapture capture;
  sim_->set_cursor({300, 400});
  // The formed window runs the command through its host form. It ends minimised and becomes the
  // foreground window.
  ASSERT_TRUE(detail::syscommand_on_ui_thread(*formed.win, SC_MINIMIZE));
  EXPECT_TRUE(sim_->is_minimized(formed.hwnd));
  EXPECT_EQ(sim_->foreground(), formed.hwnd);
  // 0xf020 is SC_MINIMIZE.
  EXPECT_FALSE(capture.wait_for_line("syscommand ui-thread cmd=0xf020 took=", 5s).empty());
  // The bare window has no form, so the command runs on the calling thread and logs as a fallback.
  ASSERT_TRUE(detail::syscommand_on_ui_thread(*bare.win, SC_MAXIMIZE));
  EXPECT_TRUE(IsZoomed(bare.hwnd));
  EXPECT_FALSE(capture.wait_for_line("syscommand fallback cmd=0xf030 took=", 5s).empty());

  window_host::WindowParams params;
  params.title = "Unresolvable";
  auto missing = host().create_window(params);
  EXPECT_FALSE(detail::syscommand_on_ui_thread(*missing, SC_MAXIMIZE));
  missing->destroy();
  // cursor_lparam packs the cursor position in the same word layout as point_lparam, and gives 0
  // when the cursor cannot be read.
  EXPECT_EQ(cursor_lparam(), point_lparam(300, 400));
  sim_->set_cursor_unavailable(true);
  EXPECT_EQ(cursor_lparam(), 0);
}

TEST_F(WintitleTest, RateLimitsCountPerWindowAndKey) {
  const HWND a = 0x7001, b = 0x7002;
  int allowed_a = 0, allowed_b = 0, allowed_other = 0;
  // Counters are kept per window and key. With a limit of 20, 20 of 30 calls pass, and a key with
  // no limit uses 16.
  for (int i = 0; i < 30; ++i) {
    allowed_a += detail::dbg_allow(a, "rate_key", 20);
    allowed_other += detail::dbg_allow(a, "other_key");
  }
  // Window b's counter is separate from window a's under the same key.
  for (int i = 0; i < 5; ++i) allowed_b += detail::dbg_allow(b, "rate_key", 20);
  EXPECT_EQ(allowed_a, 20);
  EXPECT_EQ(allowed_other, 16) << "the default limit";
  EXPECT_EQ(allowed_b, 5);
  int traced = 0;
  // trace_allow passes 200 of 250 calls, though dbg_allow already spent window a's rate_key
  // allowance.
  for (int i = 0; i < 250; ++i) traced += detail::trace_allow(a, "rate_key");
  EXPECT_EQ(traced, 200) << "trace counters are their own";
}

TEST_F(WintitleTest, LogLinesCarryTheirTagAndTimeOfDay) {
  testing::StdoutCapture capture;
  detail::cmd_log("probe-cmd");
  detail::dbg_print("probe-debug");
  always_log("probe-always");
  const std::string cmd = capture.wait_for_line("probe-cmd", 5s);
  // The tag is followed by an eight-character time of day, so the line is exactly as long as this
  // template.
  ASSERT_EQ(cmd.size(), std::string("[wintitle-cmd 00:00:00] probe-cmd").size());
  EXPECT_EQ(cmd.rfind("[wintitle-cmd ", 0), 0u);
  // "[wintitle-cmd " fills indices 0 to 13, so the hour sits at 14 and 15 and the colons at 16 and
  // 19. The closing bracket sits at 22.
  EXPECT_EQ(cmd[16], ':');
  EXPECT_EQ(cmd[19], ':');
  EXPECT_EQ(cmd.substr(22), "] probe-cmd");
  EXPECT_EQ(capture.wait_for_line("probe-debug", 5s).rfind("[wintitle-debug ", 0), 0u);
  // always_log adds no time, only the bare tag.
  EXPECT_EQ(capture.wait_for_line("probe-always", 5s), "[wintitle] probe-always");
  // rect_text appends the width and height after the four edges: 11 - 1 = 10 and 22 - 2 = 20.
  EXPECT_EQ(rect_text(RECT{1, 2, 11, 22}), "(1, 2, 11, 22, 10, 20)");
  EXPECT_EQ(rect_text(std::nullopt), "None");
  EXPECT_EQ(hex(0xABC), "0xabc");
}

// Window commands.

LRESULT ignoring_maximise_procedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // The low four bits of a system command's wParam are masked off before it is compared with
  // SC_MAXIMIZE. Matching commands are recorded and swallowed, never reaching DefWindowProcW.
  if (msg == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_MAXIMIZE) {
    std::lock_guard lock(g_mutex);
    g_system_commands.push_back(wparam);
    return 0;
  }
  // Every other message, including SC_RESTORE, is handled as in the recording procedure.
  return recording_procedure(hwnd, msg, wparam, lparam);
}

std::vector<WPARAM> system_commands() {
  std::lock_guard lock(g_mutex);
  return g_system_commands;
}

void forget_system_commands() {
  std::lock_guard lock(g_mutex);
  g_system_commands.clear();
}

std::vector<Box> sizes() {
  std::lock_guard lock(g_mutex);
  return g_sizes;
}

// Only the last script counts, so an earlier report of the other state cannot satisfy the check.
bool told(const std::vector<std::string>& sent, bool maximized) {
  const std::string call = std::string("_ocTitlebarSetMaximized(") + (maximized ? "true" : "false") + ")";
  return !sent.empty() && sent.back().find(call) != std::string::npos;
}

TEST(WintitleCommandNames, EdgesAndSnapModes) {
  struct Edge {
    const char* text;
    WPARAM number;
  } edges[] = {
      {"left", 1},   {"right", 2},       {"top", 3},          {"top-left", 4},    {"top-right", 5},
      {"bottom", 6}, {"bottom-left", 7}, {"bottom-right", 8}, {"  Top-LEFT ", 4}, {"BOTTOM-right", 8},
      {"", 2},       {"upper-left", 2},  {"top left", 2},
  };
  // The eight edges map to 1 to 8, trimmed and matched without regard to case. An empty name or
  // one not in the list, such as "upper-left" or "top left", gives 2.
  for (const Edge& e : edges) EXPECT_EQ(edge_number(e.text), e.number) << '"' << e.text << '"';
  struct Mode {
    const char* text;
    SnapMode mode;
  } modes[] = {
      {"max", SnapMode::max},       {"MAX", SnapMode::max},           {"", SnapMode::max},
      {"sideways", SnapMode::max},  {" Restore ", SnapMode::restore}, {"LEFT", SnapMode::left},
      {"right\t", SnapMode::right},
  };
  // Modes are trimmed and case-insensitive. Any text that is not a known mode, including the empty
  // string, means max.
  for (const Mode& m : modes) EXPECT_EQ(snap_mode(m.text), m.mode) << '"' << m.text << '"';
}

TEST_F(WintitleTest, StartResizeSizesFromTheNamedEdge) {
  struct Case {
    const char* edge;
    WPARAM wparam;
    Box expected;
  } cases[] = {
      {"  Top-LEFT ", 0xF004, {160, 170, 840, 580}},
      {"bottom-right", 0xF008, {200, 150, 760, 620}},
      {"left", 0xF001, {160, 150, 840, 600}},
      {"nowhere", 0xF002, {200, 150, 760, 600}},
      {"", 0xF002, {200, 150, 760, 600}},
  };
  for (const Case& c : cases) {
    const TestWindow w = make(std::string("Resize ") + c.edge, {200, 150, 1000, 750});
    forget_system_commands();
    // The pointer moves from (500, 400) to (460, 420), a step of -40 in x and +20 in y.
    sim_->set_cursor({500, 400});
    sim_->script_pointer({{480, 410}, {460, 420}});
    // The wParam sent is 0xF000 plus the edge number. For top-left, the left moves to 160, the top
    // to 170, the width grows to 840 and the height shrinks to 580. Unknown or empty names size
    // from the right edge, giving width 760.
    EXPECT_TRUE(start_window_resize(*w.win, c.edge)) << c.edge;
    EXPECT_EQ(system_commands(), std::vector<WPARAM>{c.wparam}) << c.edge;
    EXPECT_EQ(box(w.hwnd), c.expected) << c.edge;
    // The resized window is also brought to the foreground.
    EXPECT_EQ(sim_->foreground(), w.hwnd);
  }
}

TEST_F(WintitleTest, StartResizeRefusesAMaximisedWindow) {
  const TestWindow zoomed = make("Zoomed resize", {200, 150, 1000, 750});
  ShowWindow(zoomed.hwnd, SW_SHOWMAXIMIZED);
  const TestWindow manual = make("Manual resize", {200, 150, 1000, 750});
  ASSERT_TRUE(detail::maximize_to_work_area(manual.hwnd));
  forget_system_commands();
  testing::StdoutCapture capture;
  // The log shows the edge after trimming and lowering: " Top-Left" becomes top-left.
  EXPECT_FALSE(start_window_resize(*zoomed.win, " Top-Left"));
  EXPECT_FALSE(start_window_resize(*manual.win, "bottom"));
  EXPECT_TRUE(system_commands().empty());
  EXPECT_FALSE(capture.wait_for_line("resize_blocked_when_maximized edge=top-left", 5s).empty());
  // The refused manual window keeps the work-area box.
  EXPECT_EQ(box(manual.hwnd), (Box{0, 0, 1920, 1040}));
}

TEST_F(WintitleTest, ToggleWithSnapEmulationUsesTheWorkAreaAndPutsTheWindowBack) {
  const TestWindow w = make("Toggle", {200, 150, 1000, 750});
  install_and_wait(w, true);
  // With snap emulation, the toggle maximises manually, records the box it had, and reports the
  // state to the page in the background.
  ASSERT_TRUE(toggle_max_restore(*w.win));
  EXPECT_EQ(box(w.hwnd), (Box{0, 0, 1920, 1040}));
  ASSERT_TRUE(state::manual_max(w.hwnd));
  EXPECT_EQ(state::manual_max(w.hwnd)->restore, (Box{200, 150, 800, 600}));
  EXPECT_TRUE(wait_until([&] { return told(scripts(), true); }));
  ASSERT_TRUE(toggle_max_restore(*w.win));
  EXPECT_EQ(box(w.hwnd), (Box{200, 150, 800, 600}));
  EXPECT_FALSE(state::manual_max(w.hwnd));
  EXPECT_TRUE(wait_until([&] { return told(scripts(), false); }));

  // A window zoomed by the system has no manual record; the toggle still restores it.
  ShowWindow(w.hwnd, SW_SHOWMAXIMIZED);
  ASSERT_TRUE(toggle_max_restore(*w.win));
  EXPECT_FALSE(IsZoomed(w.hwnd)) << "a window the system zoomed is restored";
}

TEST_F(WintitleTest, ToggleWithoutSnapEmulationForcesTheStateTheSystemIgnored) {
  const TestWindow w = make("Stubborn", {200, 150, 1000, 750});
  // Set before install, so this procedure becomes the one the frame procedure forwards to.
  SetWindowLongPtrW(w.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ignoring_maximise_procedure));
  install_and_wait(w, false);
  ASSERT_TRUE(toggle_max_restore(*w.win));
  // The toggle first sent SC_MAXIMIZE, which was swallowed, and the window still ended zoomed.
  EXPECT_EQ(system_commands(), std::vector<WPARAM>{SC_MAXIMIZE});
  EXPECT_TRUE(IsZoomed(w.hwnd)) << "ShowWindow forced the maximise";
  EXPECT_FALSE(state::manual_max(w.hwnd));
  EXPECT_TRUE(wait_until([&] { return told(scripts(), true); }));
  ASSERT_TRUE(toggle_max_restore(*w.win));
  EXPECT_FALSE(IsZoomed(w.hwnd));
  // SC_RESTORE passes through to DefWindowProcW, so the restore needs no forcing.
  EXPECT_EQ(system_commands(), (std::vector<WPARAM>{SC_MAXIMIZE, SC_RESTORE}));
}

TEST_F(WintitleTest, SnapModes) {
  struct Case {
    const char* mode;
    bool emulate;
    Box expected;
    bool zoomed;
  } cases[] = {
      {"MAX", true, {0, 0, 1920, 1040}, false},      {"", true, {0, 0, 1920, 1040}, false},
      {"sideways", true, {0, 0, 1920, 1040}, false}, {" Left", true, {0, 0, 960, 1040}, false},
      {"right", true, {960, 0, 960, 1040}, false},   {"left", false, {0, 0, 960, 1040}, false},
      {"max", false, {0, 0, 1920, 1040}, true},
  };
  for (const Case& c : cases) {
    const TestWindow w = make(std::string("Snap ") + c.mode + (c.emulate ? " e" : " n"), {200, 150, 1000, 750});
    install_and_wait(w, c.emulate);
    EXPECT_TRUE(snap_window(*w.win, c.mode)) << c.mode;
    EXPECT_EQ(box(w.hwnd), c.expected) << c.mode;
    // Only a maximise without emulation is a native zoom. Emulated max is manual, and halves are
    // never zoomed.
    EXPECT_EQ(IsZoomed(w.hwnd) != FALSE, c.zoomed) << c.mode;
    // The last script must match the state is_maximized reports after the snap.
    EXPECT_TRUE(told(scripts(), detail::is_maximized(w.hwnd))) << c.mode;
  }
}

TEST_F(WintitleTest, SnapRestore) {
  const TestWindow emulated = make("Restore emulated", {200, 150, 1000, 750});
  install_and_wait(emulated, true);
  ASSERT_TRUE(snap_window(*emulated.win, "max"));
  // The restore puts back the box recorded by the emulated max.
  ASSERT_TRUE(snap_window(*emulated.win, "restore"));
  EXPECT_EQ(box(emulated.hwnd), (Box{200, 150, 800, 600}));
  ShowWindow(emulated.hwnd, SW_SHOWMAXIMIZED);
  ASSERT_TRUE(snap_window(*emulated.win, "Restore"));
  EXPECT_FALSE(IsZoomed(emulated.hwnd)) << "without a record ShowWindow restores";
  EXPECT_TRUE(told(scripts(), false));

  const TestWindow native = make("Restore native", {200, 150, 1000, 750});
  install_and_wait(native, false);
  ShowWindow(native.hwnd, SW_SHOWMAXIMIZED);
  forget_system_commands();
  ASSERT_TRUE(snap_window(*native.win, "restore"));
  // Without emulation, the restore goes out as SC_RESTORE.
  EXPECT_EQ(system_commands(), std::vector<WPARAM>{SC_RESTORE});
  EXPECT_FALSE(IsZoomed(native.hwnd));

  // Snapping a manually maximised window to a half drops its record.
  ASSERT_TRUE(snap_window(*emulated.win, "max"));
  ASSERT_TRUE(snap_window(*emulated.win, "right"));
  EXPECT_FALSE(state::manual_max(emulated.hwnd));
  // A half is not maximised, and no record is left behind.
  EXPECT_FALSE(is_window_maximized(*emulated.win));
}

TEST_F(WintitleTest, TopmostOnAndOff) {
  const TestWindow w = make("Topmost", {200, 150, 1000, 750});
  ASSERT_TRUE(set_window_topmost(*w.win));
  EXPECT_TRUE(sim_->is_topmost(w.hwnd));
  // Changing topmost leaves the box as it was.
  EXPECT_EQ(box(w.hwnd), (Box{200, 150, 800, 600}));
  ASSERT_TRUE(set_window_topmost(*w.win, false));
  EXPECT_FALSE(sim_->is_topmost(w.hwnd));
}

TEST_F(WintitleTest, NudgeGrowsASmallWindowThroughOneExtraPixel) {
  const TestWindow small = make("Nudge", {100, 100, 400, 300});
  ASSERT_TRUE(nudge_window_size(*small.win));
  // The 300 by 200 window grows to 320 by 240. The WM_SIZE boxes show it passed through a width of
  // 321 on the way.
  EXPECT_EQ(box(small.hwnd), (Box{100, 100, 320, 240}));
  EXPECT_EQ(sizes(), (std::vector<Box>{{100, 100, 321, 240}, {100, 100, 320, 240}}));

  const TestWindow large = make("Nudge large", {100, 100, 900, 700});
  ASSERT_TRUE(nudge_window_size(*large.win));
  // A large window ends with its box unchanged.
  EXPECT_EQ(box(large.hwnd), (Box{100, 100, 800, 600}));
  ASSERT_TRUE(detail::maximize_to_work_area(large.hwnd));
  // A maximised window is refused and keeps the work-area box.
  EXPECT_FALSE(nudge_window_size(*large.win));
  EXPECT_EQ(box(large.hwnd), (Box{0, 0, 1920, 1040}));
}

TEST_F(WintitleTest, DragDoubleClickMinimiseAndStateThroughTheForm) {
  const TestWindow dragged = make("Dragged", {200, 150, 1000, 750});
  install_and_wait(dragged, true);
  const auto begin_invokes = [&] {
    int n = 0;
    for (const Json& call : host().calls())
      n += call["call"] == "form.begin_invoke" && call["window"] == dragged.win->uid();
    return n;
  };
  // The press is 20 pixels below the window's top, and the pointer ends 60 right and 30 down of
  // it.
  sim_->set_cursor({500, 170});
  sim_->script_pointer({{530, 180}, {560, 200}});
  ASSERT_TRUE(start_window_drag(*dragged.win));
  EXPECT_EQ(begin_invokes(), 1) << "the drag is posted, not waited for";
  // The drag is posted to the form, yet the window has already moved by the pointer's step.
  EXPECT_EQ(box(dragged.hwnd), (Box{260, 180, 800, 600}));

  // The snap check after a move runs on a thread of its own; a window of its own keeps it out of
  // the double-clicks below.
  const TestWindow w = make("Commands", {200, 150, 1000, 750});
  install_and_wait(w, true);
  ASSERT_TRUE(titlebar_double_click(*w.win));
  EXPECT_TRUE(is_window_maximized(*w.win));
  EXPECT_EQ(box(w.hwnd), (Box{0, 0, 1920, 1040}));
  // sync_max_state reports the current maximised state to the page.
  ASSERT_TRUE(sync_max_state(*w.win));
  EXPECT_TRUE(told(scripts(), true));
  ASSERT_TRUE(titlebar_double_click(*w.win));
  EXPECT_FALSE(is_window_maximized(*w.win));

  // The last script after minimising reports the window as not maximised.
  ASSERT_TRUE(minimize_window(*w.win));
  EXPECT_TRUE(sim_->is_minimized(w.hwnd));
  EXPECT_TRUE(told(scripts(), false));
}

TEST_F(WintitleTest, WithoutAHostFormTheActionsRunOnTheCallingThread) {
  // Without a form, the window can be found only by title.
  const TestWindow bare = make("Bare drag", {200, 150, 1000, 750}, false);
  sim_->set_cursor({500, 170});
  sim_->script_pointer({{560, 200}});
  ASSERT_TRUE(start_window_drag(*bare.win));
  // Dragging moves the window by the pointer's step of 60 and 30, with no form.
  EXPECT_EQ(box(bare.hwnd), (Box{260, 180, 800, 600}));
  sim_->set_cursor({1000, 400});
  sim_->script_pointer({{1050, 400}});
  ASSERT_TRUE(start_window_resize(*bare.win, "right"));
  // Resizing from the right adds the pointer's 50 pixels to the width.
  EXPECT_EQ(box(bare.hwnd), (Box{260, 180, 850, 600}));
  ASSERT_TRUE(titlebar_double_click(*bare.win));
  EXPECT_TRUE(IsZoomed(bare.hwnd)) << "the system's own caption double-click";
}

// Every command also refuses to fall back on some other window: the one open window is left alone.
TEST_F(WintitleTest, EveryCommandRefusesAWindowThatCannotBeResolved) {
  const TestWindow other = make("Someone else", {200, 150, 1000, 750});
  window_host::WindowParams params;
  params.title = "Nowhere to be found";
  auto missing = host().create_window(params);
  const std::vector<std::pair<const char*, std::function<bool()>>> commands = {
      {"toggle_max_restore", [&] { return toggle_max_restore(*missing); }},
      {"minimize_window", [&] { return minimize_window(*missing); }},
      {"snap_window", [&] { return snap_window(*missing, "left"); }},
      {"set_window_topmost", [&] { return set_window_topmost(*missing); }},
      {"start_window_drag", [&] { return start_window_drag(*missing); }},
      {"start_window_resize", [&] { return start_window_resize(*missing, "top"); }},
      {"titlebar_double_click", [&] { return titlebar_double_click(*missing); }},
      {"nudge_window_size", [&] { return nudge_window_size(*missing); }},
      {"sync_max_state", [&] { return sync_max_state(*missing); }},
      {"is_window_maximized", [&] { return is_window_maximized(*missing); }},
  };
  for (const auto& [name, command] : commands) EXPECT_FALSE(command()) << name;
  // No command reached the page or sent a system command.
  EXPECT_TRUE(scripts().empty());
  EXPECT_TRUE(system_commands().empty());
  EXPECT_EQ(box(other.hwnd), (Box{200, 150, 800, 600}));
  EXPECT_FALSE(sim_->is_topmost(other.hwnd));
  missing->destroy();
}

}  // namespace
}  // namespace ovrana::wintitle
