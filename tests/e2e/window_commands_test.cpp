// The window commands and the navigation cover on a real display under the
// window manager: a resize from the top-left corner, a snap to the left half of the work area, keep-on-top read back
// from the window's state, and the cover over the view while a navigation stalls.
#include <httplib.h>

#include "command_output.h"
#include "desktop/winapi/gtk_backing.h"
#include "desktop/winapi/winapi.h"
#include "desktop/window_host/gtk_factory.h"
#include "desktop/wintitle/commands.h"
#include "desktop/wintitle/surface.h"
#include "desktop/wintitle/wintitle.h"
#include "desktop_geometry.h"
#include "event_loop.h"
#include "platform/event.h"
#include "screen_capture.h"
#include "stdout_capture.h"
#include "test_support.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace ovrana {
namespace {

using namespace std::chrono_literals;

using testing::command_output;
using testing::Geometry;
using testing::wait_for_geometry;

bool wait_for_state(const std::string& window, bool above) {
  return testing::wait_until(
      [&] {
        return (command_output("xprop -id " + window + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE") !=
                std::string::npos) == above;
      },
      10s, testing::DESKTOP_LOOK_INTERVAL);
}

class Pages {
 public:
  Pages() {
    server_.Get("/page", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body style='background:#fff'>page</body></html>", "text/html");
    });
    server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      released_.wait_for(30s);
      res.set_content("<html><body style='background:#fff'>slow page</body></html>", "text/html");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~Pages() {
    released_.set();
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  void release() { released_.set(); }

 private:
  httplib::Server server_;
  Event released_;
  int port_ = 0;
  std::thread thread_;
};

TEST(WindowCommands, SnapTopmostAndTheCoverOnTheDesktop) {
  Pages pages;
  testing::TempDir profile;
  // WebKit's helper processes inherit standard output and keep the pipe open: the capture lives to the end.
  auto& capture = *new testing::StdoutCapture();
  auto host = window_host::make_gtk_host();
  winapi::use_gtk_window_manager();
  window_host::WindowParams params;
  params.title = "Window commands";
  params.url = pages.url("/page");
  params.width = 700;
  params.height = 500;
  params.frameless = true;
  params.drag_by_content = false;  // as the client's windows: a press on the page is the page's
  Event shown;
  auto window = host->create_window(params, [&](window_host::Window& w) { w.on_shown([&] { shown.set(); }); });

  const auto body = [&] {
    ASSERT_TRUE(shown.wait_for(30s));
    winapi::mirror_host_window(window);
    wintitle::install(*window, true);
    ASSERT_FALSE(capture.wait_for_line("[wintitle] WndProc installed HWND=0x", 30s).empty());
    const std::string xid = testing::wait_for_visible_window("Window commands");
    ASSERT_FALSE(xid.empty());
    const Geometry work = testing::work_area();
    ASSERT_GT(work.width, 0);

    // A resize asked for by the page while its own press is held: the top-left corner follows the pointer.
    command_output("xdotool windowmove " + xid + " 300 250");
    const Geometry placed{300, 250, 700, 500};
    ASSERT_EQ(wait_for_geometry(xid, placed), placed);
    command_output("xdotool mousemove 650 500 mousedown 1");
    ASSERT_TRUE(wintitle::start_window_resize(*window, "top-left"));
    for (int step = 1; step <= 10; ++step) {
      command_output("xdotool mousemove " + std::to_string(650 - 6 * step) + " " + std::to_string(500 - 4 * step) +
                     " sleep 0.05");
    }
    // The window manager may take the pointer only after the steps on a busy machine; it follows
    // the next motion it sees.
    const Geometry grown{240, 210, 760, 540};
    const Geometry reached = wait_for_geometry(xid, [&](const Geometry& g) {
      command_output("xdotool mousemove 591 461 mousemove 590 460");
      return g == grown;
    });
    command_output("xdotool mouseup 1");
    EXPECT_EQ(reached, grown) << "the top-left corner did not follow the pointer";
    EXPECT_EQ(wait_for_geometry(xid, grown), grown);
    testing::screenshot("window_commands_resized_top_left");

    ASSERT_TRUE(wintitle::snap_window(*window, "left"));
    const Geometry left_half{work.x, work.y, std::max(320, work.width / 2), std::max(240, work.height)};
    EXPECT_EQ(wait_for_geometry(xid, left_half), left_half);
    testing::screenshot("window_commands_snapped_left");

    ASSERT_TRUE(wintitle::set_window_topmost(*window, true));
    EXPECT_TRUE(wait_for_state(xid, true)) << "_NET_WM_STATE_ABOVE not set";
    ASSERT_TRUE(wintitle::set_window_topmost(*window, false));
    EXPECT_TRUE(wait_for_state(xid, false)) << "_NET_WM_STATE_ABOVE still set";

    ASSERT_TRUE(wintitle::install_navigation_cover(*window, 36, 5, 5, 5, 260));
    ASSERT_FALSE(capture.wait_for_line("CoreWebView2 ready, bind nav events", 20s).empty());
    window->navigate(pages.url("/slow"));
    ASSERT_FALSE(capture.wait_for_line("nav_cover show", 20s).empty());
    auto owned = window->form().owned_forms();
    ASSERT_EQ(owned.size(), 1u);
    EXPECT_TRUE(owned.front()->visible());
    testing::screenshot("window_commands_cover_shown");
    pages.release();
    ASSERT_FALSE(capture.wait_for_line("nav_cover hold_until_loaded=true, wait for loaded callback", 20s).empty());
    EXPECT_TRUE(owned.front()->visible()) << "held until the release";
    const auto released = std::chrono::steady_clock::now();
    ASSERT_TRUE(wintitle::release_navigation_cover(*window));
    ASSERT_FALSE(capture.wait_for_line("nav_cover hide", 5s).empty());
    std::printf("cover hidden %lld ms after the release\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - released)
                        .count()));
    EXPECT_FALSE(owned.front()->visible());
    testing::screenshot("window_commands_cover_hidden");
  };
  testing::with_event_loop(*host, profile.path(), body);
}

}  // namespace
}  // namespace ovrana
