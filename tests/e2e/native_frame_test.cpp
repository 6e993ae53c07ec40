// The real client's undecorated window on the test's X server with its window
// manager: the native frame procedure moves it from its caption band, resizes
// it from its edges, maximises it onto the work area on a caption double-click
// and snaps it to the left half at the end of a move (frameless mode).
#include "command_output.h"
#include "desktop_geometry.h"
#include "devservice_process.h"
#include "pointer_actions.h"
#include "screen_capture.h"
#include "test_support.h"
#include "wait_until.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace ovrana {
namespace {

using testing::ChildProcess;
using testing::DevService;
using testing::double_click;
using testing::drag;
using testing::Geometry;
using testing::TempDir;
using testing::wait_for_geometry;
using testing::work_area;

// The real client in frameless mode against the reference service: moved by its
// caption, resized from its right edge and bottom-right corner, maximised by a
// caption double-click.
class NativeFrame : public ::testing::Test {
 protected:
  void open_moved_resized_and_maximised() {
    testing::write_file(root_.path() / "config.json",
                        "{\"ovrana_url\": \"" + service_.base_url() + "\", \"window_mode\": \"frameless\"}");
    const int port = testing::free_port();
    client_ = std::make_unique<ChildProcess>(std::vector<std::string>{testing::binary("ovranacode").string()},
                                             std::vector<std::string>{"OVRANA_APP_ROOT=" + root_.path().string(),
                                                                      "OVRANA_LOCAL_PORT=" + std::to_string(port)});
    ASSERT_TRUE(client_->wait_for_line("[OvranaWindow] mode=frameless", 60000)) << client_->output();
    ASSERT_TRUE(client_->wait_for_line("[wintitle] WndProc installed HWND=0x", 90000)) << client_->output();
    // The client nudges its size and refreshes its frame while it starts; a drag in the middle of
    // that would race it. Its start-up ends with the bootstrap line.
    ASSERT_TRUE(client_->wait_for_line("[OvranaNav] bootstrap done in", 90000)) << client_->output();
    window_ = testing::wait_for_visible_window("OvranaCode");
    ASSERT_FALSE(window_.empty());
    // The window manager publishes the work area once it has settled; on a busy machine that is later.
    ASSERT_TRUE(testing::wait_until(
        [&] {
          work_ = work_area();
          return work_.width > 0;
        },
        std::chrono::seconds(20)));

    // Away from the edges first: a move ending near the top would maximise. The start-up's size
    // nudge can leave the window a pixel wider (a known fault of its own); sizes below follow it.
    const Geometry start = wait_for_geometry(window_, [](const Geometry& g) { return g.width == 1000; });
    ASSERT_EQ(start.height, 700);
    ASSERT_GE(start.width, 1000);
    width_ = start.width;
    drag(start.x + 300, start.y + 20, start.x + 300 + (200 - start.x), start.y + 20 + (150 - start.y));
    const Geometry moved = wait_for_geometry(window_, Geometry{200, 150, width_, 700});
    EXPECT_EQ(moved, (Geometry{200, 150, width_, 700})) << "caption drag did not move the window" << client_->output();
    testing::screenshot("native_frame_moved");

    drag(200 + width_ - 3, 150 + 300, 200 + width_ - 3 + 100, 150 + 300);
    EXPECT_EQ(wait_for_geometry(window_, Geometry{200, 150, width_ + 100, 700}),
              (Geometry{200, 150, width_ + 100, 700}))
        << "right edge did not resize" << client_->output();
    drag(200 + width_ + 100 - 2, 150 + 700 - 2, 200 + width_ + 100 - 2 + 60, 150 + 700 - 2 + 50);
    EXPECT_EQ(wait_for_geometry(window_, resized()), resized())
        << "bottom-right corner did not resize" << client_->output();
    testing::screenshot("native_frame_resized");

    double_click(200 + 400, 150 + 20);
    EXPECT_EQ(wait_for_geometry(window_, work_), work_)
        << "caption double-click did not maximise onto the work area" << client_->output();
    testing::screenshot("native_frame_maximised");
  }

  Geometry resized() const { return {200, 150, width_ + 160, 750}; }

  // With the switches at their defaults, the frame code writes only its command
  // and navigation lines; a developer who turned its debug lines on gets them.
  void expect_default_log_lines_and_stop() {
    const std::string output = client_->output();
    EXPECT_NE(output.find("[wintitle-cmd "), std::string::npos) << "the double-click's system command is logged";
    if (!std::getenv("OVRANA_WIN_DEBUG")) {
      EXPECT_EQ(output.find("[wintitle-debug "), std::string::npos);
      EXPECT_EQ(output.find("[wintitle-trace "), std::string::npos);
    }
    EXPECT_EQ(client_->stop(SIGTERM), 128 + SIGTERM);
  }

  DevService service_{{"--port", "0", "--open-auth"}};
  TempDir root_;
  std::unique_ptr<ChildProcess> client_;
  std::string window_;
  Geometry work_;
  int width_ = 1000;
};

TEST_F(NativeFrame, MovesResizesAndMaximisesTheUndecoratedWindow) {
  ASSERT_NO_FATAL_FAILURE(open_moved_resized_and_maximised());
  expect_default_log_lines_and_stop();
}

// The second double-click often comes within GTK's triple-click time of the first: the
// window layer pairs clicks itself, as GTK would report a triple and a plain press.
TEST_F(NativeFrame, RestoresByASecondDoubleClickAndSnapsLeft) {
  ASSERT_NO_FATAL_FAILURE(open_moved_resized_and_maximised());
  double_click(work_.x + 400, work_.y + 20);
  EXPECT_EQ(wait_for_geometry(window_, resized()), resized())
      << "second double-click did not restore" << client_->output();

  drag(200 + 400, 150 + 20, 400 - 195, 150 + 20 + 100);
  // The main window's minimum width of 900 stands above half of this screen's
  // work area.
  const Geometry left_half{work_.x, work_.y, std::max({320, 900, work_.width / 2}), std::max(240, work_.height)};
  EXPECT_EQ(wait_for_geometry(window_, left_half), left_half)
      << "a move ending at the left edge did not snap" << client_->output();
  testing::screenshot("native_frame_snapped_left");
  expect_default_log_lines_and_stop();
}

}  // namespace
}  // namespace ovrana
