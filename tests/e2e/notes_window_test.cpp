// The real client's notes window on the test's X server, opened from the notes
// panel of the reference service's chat page: its own title bar, the pin that
// keeps it above other windows, a resize from its edge remembered in
// config.json, and the next window opening at that size without the settings
// file being written again.
#include "command_output.h"
#include "desktop_geometry.h"
#include "devservice_process.h"
#include "pointer_actions.h"
#include "screen_capture.h"
#include "test_support.h"
#include "wait_until.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <regex>

namespace ovrana {
namespace {

using std::chrono::seconds;
using testing::ChildProcess;
using testing::DevService;
using testing::Geometry;
using ::testing::HasSubstr;

std::string shot_name(const std::string& name) { return "notes_window_" + name; }

Json settings_file(const std::filesystem::path& path) {
  return json_text::parse(testing::read_file(path)).value_or(Json());
}

// Places inside the main window, from the chat page's layout below the 36 px bar.
struct MainPage {
  Geometry window;
  int notes_toggle_x() const { return window.x + window.width - 47; }
  int notes_toggle_y() const { return window.y + 62; }
  int open_companion_x() const { return window.x + 885; }
  int open_companion_y() const { return window.y + 69; }
  // The first note's text, where the closed panel leaves only the page's background.
  Geometry open_panel_text() const { return {window.x + 780, window.y + 100, 200, 50}; }
};

// The notes title bar's buttons, 46 px each, 6 px from the right edge: close, maximise, minimise, pin.
int notes_button_x(const Geometry& notes, int from_right) { return notes.x + notes.width - 6 - 23 - 46 * from_right; }

class NotesWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_file(root_.path() / "config.json", "{\"ovrana_url\": \"" + service_.base_url() + "\"}");
    client_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{testing::binary("ovranacode").string()},
        std::vector<std::string>{"OVRANA_APP_ROOT=" + root_.path().string(),
                                 "OVRANA_LOCAL_PORT=" + std::to_string(testing::free_port())});
    ASSERT_TRUE(client_->wait_for_line("[OvranaNav] bootstrap done in", 120000)) << client_->output();
    const std::string main = testing::visible_window_id("OvranaCode");
    ASSERT_FALSE(main.empty());
    page_.window = testing::wait_for_geometry(main, [](const Geometry& g) { return g.width == 1000; });
  }
  void TearDown() override {
    if (HasFailure() && client_) std::cout << "client output:\n" << client_->output();
  }

  bool panel_open() {
    return testing::light_in(testing::screenshot(shot_name("probe")), page_.open_panel_text(), "maxima") > 0.5;
  }

  // The chat page paints and binds its buttons some time after the start-up has
  // ended, and tells no one: the panel's button is pressed until the client
  // logs the opening it asked for.
  void open_from_the_notes_panel(int openings_before) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (!panel_open()) {
        testing::click(page_.notes_toggle_x(), page_.notes_toggle_y());
        if (!testing::wait_until([&] { return panel_open(); }, seconds(3))) continue;
      }
      testing::click(page_.open_companion_x(), page_.open_companion_y());
      if (testing::wait_until([&] { return count("] open request url=") > openings_before; }, seconds(5))) return;
    }
    FAIL() << "the notes panel's button never reached the client\n" << client_->output();
  }

  int count(const std::string& text) const {
    const std::string output = client_->output();
    int n = 0;
    for (auto at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++n;
    return n;
  }

  // The notes window once its page has loaded and its bar is in place.
  std::string wait_for_notes_window(int loads_before) {
    EXPECT_TRUE(testing::wait_until([&] { return count("] enable_custom_chrome succeeded at idx=") > loads_before; },
                                    seconds(120)))
        << client_->output();
    return testing::visible_window_id("Ovrana Notes");
  }

  // The bar's glyphs are light strokes on #050505: look until the web process has painted them.
  void expect_own_title_bar(const Geometry& notes, const std::string& name) {
    const Geometry bar{notes.x + notes.width - 190, notes.y, 184, 36};
    EXPECT_GT(testing::wait_for_light(shot_name(name), bar, 0.3, seconds(30)), 0.3)
        << "the notes bar's buttons are not painted; see " << testing::screenshot_path(shot_name(name));
  }

  bool kept_above(const std::string& window) {
    return testing::command_output("xprop -id " + window + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE") !=
           std::string::npos;
  }

  DevService service_{{"--port", "0", "--demo-user", "demo"}};
  testing::TempDir root_;
  std::unique_ptr<ChildProcess> client_;
  MainPage page_;
};

TEST_F(NotesWindow, OpensPinsResizesAndReopensAtTheRememberedSize) {
  const auto config = root_.path() / "config.json";
  ASSERT_NO_FATAL_FAILURE(open_from_the_notes_panel(0));
  const std::string notes = wait_for_notes_window(0);
  ASSERT_FALSE(notes.empty()) << client_->output();
  EXPECT_THAT(client_->output(), HasSubstr("] create notes window size=410x500"));
  // The window is mapped before its page has loaded; the line comes with the load.
  const std::regex page_loaded("\\] event loaded href=http://127\\.0\\.0\\.1:[0-9]+/chat\\?notes_companion=1&");
  EXPECT_TRUE(testing::wait_until([&] { return std::regex_search(client_->output(), page_loaded); }, seconds(20)))
      << client_->output();
  const Geometry opened = testing::wait_for_geometry(notes, [](const Geometry& g) { return g.width == 410; });
  EXPECT_EQ(opened.width, 410);
  EXPECT_EQ(opened.height, 500);
  ASSERT_NO_FATAL_FAILURE(expect_own_title_bar(opened, "opened"));
  EXPECT_FALSE(kept_above(notes));

  // The bar's buttons reach the bridge once it knows the bridge is ready; its first state sync then
  // reports the window's size, which raises the stored height of 473 to 500.
  ASSERT_TRUE(
      testing::wait_until([&] { return settings_file(config).value("notes_window_height", 0) == 500; }, seconds(60)))
      << client_->output();
  // The pin, at the centre of its glyph, where the caption band used to take the press for a move.
  testing::screenshot(shot_name("before_pin"));
  testing::click(notes_button_x(opened, 3), opened.y + 18);
  EXPECT_TRUE(testing::wait_until([&] { return settings_file(config).value("notes_window_pinned", false) == true; },
                                  seconds(10)));
  EXPECT_TRUE(testing::wait_until([&] { return kept_above(notes); }, seconds(5))) << "pinned, not kept above";
  testing::screenshot(shot_name("pinned"));

  // A drag from the right edge grip; the bar reports the new size and it is stored.
  testing::drag(opened.x + opened.width - 2, opened.y + 250, opened.x + opened.width - 2 + 100, opened.y + 250);
  const Geometry resized = testing::wait_for_geometry(notes, Geometry{opened.x, opened.y, 510, 500});
  EXPECT_EQ(resized, (Geometry{opened.x, opened.y, 510, 500})) << "the right edge grip did not resize";
  EXPECT_TRUE(
      testing::wait_until([&] { return settings_file(config).value("notes_window_width", 0) == 510; }, seconds(10)));
  EXPECT_EQ(settings_file(config).value("notes_window_height", 0), 500);
  testing::screenshot(shot_name("resized"));
  const auto written = std::filesystem::last_write_time(config);

  // Closed by its bar's close button, then opened again from the main window.
  testing::click(notes_button_x(resized, 0), resized.y + 18);
  ASSERT_TRUE(client_->wait_for_line("] event closed", 20000)) << client_->output();
  EXPECT_TRUE(testing::wait_until([] { return testing::visible_window_id("Ovrana Notes").empty(); }, seconds(10)));
  ASSERT_NO_FATAL_FAILURE(open_from_the_notes_panel(1));
  const std::string reopened = wait_for_notes_window(1);
  ASSERT_FALSE(reopened.empty()) << client_->output();
  EXPECT_THAT(client_->output(), HasSubstr("] create notes window size=510x500"));
  const Geometry second = testing::wait_for_geometry(reopened, [](const Geometry& g) { return g.width == 510; });
  EXPECT_EQ(second.width, 510);
  EXPECT_EQ(second.height, 500);
  EXPECT_TRUE(testing::wait_until([&] { return kept_above(reopened); }, seconds(5))) << "the pin was not applied";
  ASSERT_NO_FATAL_FAILURE(expect_own_title_bar(second, "reopened"));

  // The new bar has reported the same size many times over by now: nothing was written.
  EXPECT_EQ(std::filesystem::last_write_time(config), written);
  EXPECT_EQ(client_->stop(SIGTERM), 128 + SIGTERM);
}

}  // namespace
}  // namespace ovrana
