// The window manager model of the Win32-shaped layer on its simulated screen.
#include "desktop/winapi/winapi.h"
#include "desktop/winapi/simulated/simulated_window_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace ovrana::winapi {
namespace {

struct Sent {
  UINT msg;
  WPARAM wparam;
};

// A shared record of every message the test windows received, guarded by g_sent_mutex and cleared
// in SetUp.
std::mutex g_sent_mutex;
std::vector<Sent> g_sent;

// Installed as each test window's procedure. It records the message and then hands it to
// DefWindowProcW, so the default behaviour the tests check still runs: hit testing, the move and
// size loops, and maximising.
LRESULT recording_procedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  {
    std::lock_guard lock(g_sent_mutex);
    g_sent.push_back({msg, wparam});
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

std::vector<UINT> sent_messages() {
  std::lock_guard lock(g_sent_mutex);
  std::vector<UINT> messages;
  for (const Sent& s : g_sent) messages.push_back(s.msg);
  return messages;
}

// Packs a point the way these window messages carry it: x in the low 16 bits and y in the high 16
// bits. Each is masked, so a negative value keeps its 16-bit two's-complement form. For (200, 110)
// the result is 110 << 16 | 200.
LPARAM point_lparam(int x, int y) {
  return static_cast<LPARAM>((static_cast<std::uint32_t>(y) & 0xFFFF) << 16 | (static_cast<std::uint32_t>(x) & 0xFFFF));
}

bool same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

RECT rect_of(HWND hwnd) {
  RECT r;
  EXPECT_TRUE(GetWindowRect(hwnd, &r));
  return r;
}

class WinapiModelTest : public ::testing::Test {
 protected:
  // Each test gets a fresh simulated manager installed as the global one, and an empty message
  // record.
  void SetUp() override {
    sim_ = std::make_shared<SimulatedWindowManager>();
    set_window_manager(sim_);
    std::lock_guard lock(g_sent_mutex);
    g_sent.clear();
  }
  // Uninstalled so that no later code reaches this test's simulated screen through the global
  // calls.
  void TearDown() override { set_window_manager(nullptr); }

  HWND make(RECT rect, LONG_PTR style = WS_OVERLAPPEDWINDOW, const std::string& title = "Main") {
    const HWND hwnd = sim_->create_window({"Form", title, style, rect, 0, 0});
    // The procedure is replaced only after creation, so recording_procedure does not see messages
    // sent before this line.
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(recording_procedure));
    return hwnd;
  }

  std::shared_ptr<SimulatedWindowManager> sim_;
};

TEST_F(WinapiModelTest, DefaultHitTestFollowsFrameAndCaption) {
  // Insets of 8 (frame 4 + padded 4) and a caption of 23.
  const HWND hwnd = make({100, 100, 900, 700});
  struct Case {
    int x, y;
    LRESULT hit;
  } cases[] = {
      {100, 100, HTTOPLEFT}, {899, 699, HTBOTTOMRIGHT}, {899, 100, HTTOPRIGHT}, {100, 699, HTBOTTOMLEFT},
      {103, 400, HTLEFT},    {895, 400, HTRIGHT},       {500, 104, HTTOP},      {500, 695, HTBOTTOM},
      {500, 120, HTCAPTION}, {500, 131, HTCLIENT},      {99, 400, HTNOWHERE},   {900, 400, HTNOWHERE},
  };
  // Traced from the insets above. The left inset spans x 100 to 107 and the right one 892 to 899,
  // so 103 and 895 are side edges. The caption spans y 108 to 130, so 120 is caption and 131 is
  // the first client row. x 900 lies outside because the right edge is exclusive.
  for (const Case& c : cases) {
    EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, point_lparam(c.x, c.y)), c.hit) << c.x << "," << c.y;
  }
  // With no style bits there is no frame or caption, so even the corner point counts as client.
  SetWindowLongPtrW(hwnd, GWL_STYLE, 0);
  EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, point_lparam(100, 100)), HTCLIENT);
}

TEST_F(WinapiModelTest, CaptionPressRunsTheMoveLoopUnderTheScriptedPointer) {
  const HWND hwnd = make({100, 100, 500, 400});
  sim_->set_cursor({200, 110});
  // From the press at (200, 110) to the last scripted point (260, 190) the pointer moved by (60,
  // 80). The window therefore goes from (100, 100, 500, 400) to (160, 180, 560, 480).
  sim_->script_pointer({{210, 120}, {260, 190}});
  SendMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, point_lparam(200, 110));
  EXPECT_TRUE(same(rect_of(hwnd), {160, 180, 560, 480}));
  const auto messages = sent_messages();
  ASSERT_FALSE(messages.empty());
  // The loop must end with WM_EXITSIZEMOVE as the very last message, and send WM_ENTERSIZEMOVE
  // somewhere before it.
  EXPECT_EQ(messages.back(), WM_EXITSIZEMOVE);
  EXPECT_NE(std::find(messages.begin(), messages.end(), WM_ENTERSIZEMOVE), messages.end());
  POINT cursor;
  ASSERT_TRUE(GetCursorPos(&cursor));
  // The loop leaves the simulated cursor where the script ended.
  EXPECT_EQ(cursor.x, 260);
  EXPECT_EQ(cursor.y, 190);
}

TEST_F(WinapiModelTest, SizingLoopMovesTheEdgesOfItsCode) {
  struct Case {
    LRESULT hit;
    RECT expected;
  } cases[] = {
      {HTRIGHT, {100, 100, 530, 400}},   {HTBOTTOMRIGHT, {100, 100, 530, 440}}, {HTLEFT, {130, 100, 500, 400}},
      {HTTOPLEFT, {130, 140, 500, 400}}, {HTBOTTOM, {100, 100, 500, 440}},      {HTTOP, {100, 140, 500, 400}},
  };
  for (const Case& c : cases) {
    const HWND hwnd = make({100, 100, 500, 400});
    sim_->set_cursor({300, 300});
    sim_->script_pointer({{330, 340}});
    // Each case drags from (300, 300) to (330, 340), a move of (30, 40), and only the edges named
    // by the hit code follow. HTRIGHT takes right from 500 to 530; HTTOPLEFT takes left to 130 and
    // top to 140.
    SendMessageW(hwnd, WM_NCLBUTTONDOWN, static_cast<WPARAM>(c.hit), point_lparam(300, 300));
    EXPECT_TRUE(same(rect_of(hwnd), c.expected)) << "hit " << c.hit;
    EXPECT_EQ(sent_messages().back(), WM_EXITSIZEMOVE);
  }
}

TEST_F(WinapiModelTest, MaximiseFillsTheWorkAreaAndRestoreReturns) {
  // Two monitors side by side, each given as its full rectangle and then its work area. The second
  // one's work area starts at y 30.
  sim_->set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 3840, 1080}, {1920, 30, 3840, 1080}}});
  const HWND hwnd = make({2000, 200, 2600, 700});
  SendMessageW(hwnd, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
  EXPECT_TRUE(IsZoomed(hwnd));
  // The window lies on the second monitor, so it fills that monitor's work area, not the first
  // screen or the whole monitor.
  EXPECT_TRUE(same(rect_of(hwnd), {1920, 30, 3840, 1080}));
  WINDOWPLACEMENT placement;
  placement.length = sizeof placement;
  ASSERT_TRUE(GetWindowPlacement(hwnd, &placement));
  EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
  const auto messages = sent_messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), WM_GETMINMAXINFO), messages.end());
  EXPECT_NE(std::find(messages.begin(), messages.end(), WM_NCCALCSIZE), messages.end());
  EXPECT_NE(std::find(messages.begin(), messages.end(), WM_SIZE), messages.end());
  SendMessageW(hwnd, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
  EXPECT_FALSE(IsZoomed(hwnd));
  EXPECT_TRUE(same(rect_of(hwnd), {2000, 200, 2600, 700}));
}

TEST_F(WinapiModelTest, PlacingAZoomedWindowElsewhereEndsTheZoom) {
  const HWND hwnd = make({100, 100, 500, 400});
  ShowWindow(hwnd, SW_SHOWMAXIMIZED);
  ASSERT_TRUE(IsZoomed(hwnd));
  // The move, size and z-order flags are all set, so only the frame is refreshed.
  SetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  EXPECT_TRUE(IsZoomed(hwnd)) << "a frame refresh keeps the zoom";
  SetWindowPos(hwnd, 0, 50, 60, 300, 200, SWP_NOZORDER);
  EXPECT_FALSE(IsZoomed(hwnd));
  // SetWindowPos takes a width and height, so 300 by 200 at (50, 60) gives right 350 and bottom
  // 260.
  EXPECT_TRUE(same(rect_of(hwnd), {50, 60, 350, 260}));
}

TEST_F(WinapiModelTest, SystemCommandsMinimiseAndRestore) {
  const HWND hwnd = make({100, 100, 500, 400});
  SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  WINDOWPLACEMENT placement;
  placement.length = sizeof placement;
  ASSERT_TRUE(GetWindowPlacement(hwnd, &placement));
  EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
  SendMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
  ASSERT_TRUE(GetWindowPlacement(hwnd, &placement));
  EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
  placement.length = 0;
  EXPECT_FALSE(GetWindowPlacement(hwnd, &placement)) << "length must be set before the call";
}

TEST_F(WinapiModelTest, TopmostIsTrackedAndOnlyChangedWithZOrder) {
  const HWND hwnd = make({0, 0, 100, 100});
  ASSERT_TRUE(SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
  EXPECT_TRUE(sim_->is_topmost(hwnd));
  SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_TRUE(sim_->is_topmost(hwnd)) << "SWP_NOZORDER leaves the z-order alone";
  SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_FALSE(sim_->is_topmost(hwnd));
}

TEST_F(WinapiModelTest, DiscoveryCallsSeeWindowsInCreationOrder) {
  const HWND first = make({0, 0, 10, 10}, WS_OVERLAPPEDWINDOW, "Twin");
  const HWND second = make({0, 0, 10, 10}, WS_OVERLAPPEDWINDOW, "Twin");
  // The fifth field is the parent: child sits under second, and grandchild under child.
  const HWND child = sim_->create_window({"Container", "", WS_CHILD, {0, 0, 10, 10}, second, 0});
  const HWND grandchild = sim_->create_window({"View", "", WS_CHILD, {0, 0, 10, 10}, child, 0});
  // With two windows of the same title, the first one created is found. A class name that matches
  // none returns 0.
  EXPECT_EQ(FindWindowW(nullptr, "Twin"), first);
  EXPECT_EQ(FindWindowW("Nope", "Twin"), 0u);
  EXPECT_EQ(GetAncestor(grandchild, GA_ROOT), second);
  EXPECT_EQ(GetAncestor(grandchild, GA_PARENT), child);
  EXPECT_EQ(GetAncestor(second, GA_ROOT), second);
  std::vector<HWND> children;
  EnumChildWindows(
      second,
      [](HWND h, LPARAM p) {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  // Enumeration reaches all descendants, not only direct children, and in creation order.
  EXPECT_EQ(children, (std::vector<HWND>{child, grandchild}));
  char name[5];
  // The buffer holds five chars, so "Container" is cut to four plus the terminator, and the call
  // returns 4.
  EXPECT_EQ(GetClassNameW(child, name, 5), 4);
  EXPECT_STREQ(name, "Cont");
  // Destroying a window also destroys its descendants, so calls on their handles then fail.
  sim_->destroy_window(second);
  EXPECT_FALSE(IsWindow(grandchild));
  EXPECT_EQ(GetClassNameW(child, name, 5), 0);
}

TEST_F(WinapiModelTest, PostedMessagesWaitForTheUiThread) {
  const HWND hwnd = make({100, 100, 500, 400});
  ASSERT_TRUE(PostMessageW(hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0));
  EXPECT_FALSE(IsZoomed(hwnd));
  // run_posted delivers the queued message and returns how many it ran. Until then the window is
  // unchanged.
  EXPECT_EQ(sim_->run_posted(), 1);
  EXPECT_TRUE(IsZoomed(hwnd));
  // Posting to a handle that names no window fails at once instead of being queued.
  EXPECT_FALSE(PostMessageW(0x1, WM_SYSCOMMAND, SC_MAXIMIZE, 0));
}

TEST_F(WinapiModelTest, CallsFailWithoutAWindowManager) {
  const HWND hwnd = make({0, 0, 10, 10});
  // With no manager installed, even a handle made a moment ago is no longer a window.
  set_window_manager(nullptr);
  RECT r;
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(GetWindowRect(hwnd, &r));
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), 0);
  EXPECT_NE(DwmSetWindowAttribute(hwnd, DWMWA_BORDER_COLOR, &r, 4), S_OK);
}

}  // namespace
}  // namespace ovrana::winapi
