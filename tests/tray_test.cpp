/*
 * Tests the tray in two layers. First come the pure functions: choose_icon_file is driven with an
 * in-memory set of existing files to fix the order of icon candidates for installed and
 * development runs, and write_generated_icon is checked by decoding the PNG it writes. Then come
 * whole processes. Each TrayProcess test starts Xvfb and a session dbus-daemon and learns the
 * display number and bus address through an inherited pipe. It then runs the tray_child program
 * with that environment, while TrayHost plays the status notifier watcher, reads the item's
 * properties and menu, and clicks entries.
 */
#include "desktop/tray.h"
#include "test_support.h"
#include "tray_host.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ovrana::testing::ChildProcess;
using ovrana::testing::read_file;
using ovrana::testing::TempDir;
using ovrana::testing::TrayHost;
using ovrana::testing::write_file;

// ---------------------------------------------------------------- icon choice

struct IconCase {
  const char* name;
  // Whether the run counts as installed; the fallback folder searched differs between the two
  // kinds of run.
  bool installed;
  std::set<std::string> existing;  // relative to the folder three levels above the app root
  const char* expected;            // the same; empty for the generated square
};

// Relative like the cases' files: the program's own icon among its resources.
constexpr const char* kResourceIcon = "share/ovranacode/icon.png";

// The app root sits three folders below top, so "one level up" means x/y (the app root's parent)
// and "three levels up" means top itself. Each case runs twice, with and without a trailing
// separator, so the choice must not depend on how the root was written.
TEST(TrayIconChoice, FollowsTheFallbackOrder) {
  const fs::path top = "/opt/top";
  const fs::path root = top / "x/y/app";
  const IconCase cases[] = {
      {.name = "own icon wins when installed",
       .installed = true,
       .existing = {"x/y/app/assets/icon.png", "Quelbase/static/img/icon.png", "x/y/Quelbase/static/img/icon.png"},
       .expected = "x/y/app/assets/icon.png"},
      {.name = "own icon wins in a development run",
       .installed = false,
       .existing = {"x/y/app/assets/icon.png", "x/y/Quelbase/static/img/icon.png"},
       .expected = "x/y/app/assets/icon.png"},
      {.name = "installed: three levels up",
       .installed = true,
       .existing = {"Quelbase/static/img/icon.png"},
       .expected = "Quelbase/static/img/icon.png"},
      {.name = "installed ignores one level up",
       .installed = true,
       .existing = {"x/y/Quelbase/static/img/icon.png"},
       .expected = ""},
      {.name = "development: one level up",
       .installed = false,
       .existing = {"x/y/Quelbase/static/img/icon.png"},
       .expected = "x/y/Quelbase/static/img/icon.png"},
      {.name = "development ignores three levels up",
       .installed = false,
       .existing = {"Quelbase/static/img/icon.png"},
       .expected = ""},
      {.name = "nothing anywhere", .installed = true, .existing = {}, .expected = ""},
      {.name = "installed: the program's own icon last",
       .installed = true,
       .existing = {kResourceIcon},
       .expected = kResourceIcon},
      {.name = "development: the program's own icon last",
       .installed = false,
       .existing = {kResourceIcon},
       .expected = kResourceIcon},
      {.name = "the server project's icon before the program's own",
       .installed = true,
       .existing = {kResourceIcon, "Quelbase/static/img/icon.png"},
       .expected = "Quelbase/static/img/icon.png"},
      {.name = "the app root's icon before the program's own",
       .installed = false,
       .existing = {kResourceIcon, "x/y/app/assets/icon.png"},
       .expected = "x/y/app/assets/icon.png"},
  };
  for (const auto& c : cases) {
    for (const fs::path& app_root : {root, root / ""}) {
      // The existence check normalises each probed path and looks it up relative to top, so a
      // probe written as x/y/app/../Quelbase/... matches its plain form.
      const auto chosen =
          ovrana::tray::choose_icon_file(app_root, c.installed, top / kResourceIcon, [&](const fs::path& p) {
            return c.existing.count(p.lexically_normal().lexically_relative(top).string()) > 0;
          });
      // An empty expected string means that no candidate may be chosen at all.
      if (*c.expected) {
        ASSERT_TRUE(chosen.has_value()) << c.name;
        EXPECT_EQ(chosen->lexically_normal(), top / c.expected) << c.name;
      } else {
        EXPECT_FALSE(chosen.has_value()) << c.name << ": " << chosen.value_or("");
      }
    }
  }
}

// Decodes the PNG and requires 64 by 64 pixels without alpha, every pixel with the same three
// channel values. Rows are stepped by rowstride because GdkPixbuf rows may be padded beyond width
// times channels.
void expect_generated_square(const fs::path& png) {
  GError* error = nullptr;
  GdkPixbuf* image = gdk_pixbuf_new_from_file(png.c_str(), &error);
  ASSERT_NE(image, nullptr) << (error ? error->message : "");
  EXPECT_EQ(gdk_pixbuf_get_width(image), 64);
  EXPECT_EQ(gdk_pixbuf_get_height(image), 64);
  EXPECT_FALSE(gdk_pixbuf_get_has_alpha(image));
  const int channels = gdk_pixbuf_get_n_channels(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  const guchar* pixels = gdk_pixbuf_get_pixels(image);
  int off_colour = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      if (p[0] != 0x1E || p[1] != 0x78 || p[2] != 0xC8) ++off_colour;
    }
  }
  EXPECT_EQ(off_colour, 0);
  g_object_unref(image);
}

// The target folder does not exist yet, so write_generated_icon has to create it; afterwards that
// folder must hold exactly the one file.
TEST(TrayGeneratedIcon, IsAPlainSquareOfTheBrandBlue) {
  TempDir dir;
  const fs::path png = dir.path() / "nested" / "square.png";
  const ovrana::Status written = ovrana::tray::write_generated_icon(png);
  ASSERT_TRUE(written) << written.error;
  expect_generated_square(png);
  EXPECT_EQ(std::distance(fs::directory_iterator(png.parent_path()), fs::directory_iterator()), 1)
      << "no partial file left beside it";
}

// A regular file named blocker sits where the parent folder should be, so creating the folder
// fails, and the returned error must name that path.
TEST(TrayGeneratedIcon, ReportsAFolderThatCannotBeMade) {
  TempDir dir;
  write_file(dir.path() / "blocker", "a file where a folder should be");
  const ovrana::Status written = ovrana::tray::write_generated_icon(dir.path() / "blocker" / "square.png");
  EXPECT_FALSE(written);
  EXPECT_NE(written.error.find("blocker"), std::string::npos) << written.error;
}

// ------------------------------------------------- processes: X, bus, tray host

// Reads one line that a child writes to an inherited pipe (display number, bus address).
std::string read_line_from(int fd, std::chrono::milliseconds limit) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Each poll waits for the time left plus one millisecond, so the last wait is never zero. A poll
  // that sees nothing just loops until the deadline, and the partial text is returned on timeout.
  for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
    pollfd readable{.fd = fd, .events = POLLIN, .revents = 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (::poll(&readable, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
    char c;
    // Reads one byte at a time so nothing past the newline is consumed. End of file (every writer
    // closed) ends the read with whatever arrived; a failed read, such as EAGAIN on this
    // non-blocking descriptor, just polls again.
    const ssize_t n = ::read(fd, &c, 1);
    if (n == 1) {
      if (c == '\n') return text;
      text += c;
    } else if (n == 0) {
      break;
    }
  }
  return text;
}

// Hands the child the number of the pipe's write end, appended to the given flag, and then closes
// the parent's copy, so end of file arrives once the child closes or exits. The read end is
// close-on-exec and non-blocking, so the child does not inherit it and the read keeps to its 15
// second limit. The reported line is empty on timeout or early exit, and a pipe failure gives no
// child.
std::unique_ptr<ChildProcess> spawn_reporting(std::vector<std::string> argv, const std::string& flag,
                                              std::string& reported) {
  int fds[2];
  if (::pipe(fds) != 0) return nullptr;
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  argv.push_back(flag + std::to_string(fds[1]));
  auto child = std::make_unique<ChildProcess>(argv);
  ::close(fds[1]);
  reported = read_line_from(fds[0], 15s);
  ::close(fds[0]);
  return child;
}

// Writes a 16 by 16 PNG of one colour with alpha, creating its folders, so a test can put a
// readable icon at a candidate path.
void write_png(const fs::path& path, guint32 rgba) {
  fs::create_directories(path.parent_path());
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
  gdk_pixbuf_fill(image, rgba);
  ASSERT_TRUE(gdk_pixbuf_save(image, path.c_str(), "png", nullptr, nullptr));
  g_object_unref(image);
}

class TrayProcess : public ::testing::Test {
 protected:
  // Builds dir/a/b/c/app, whose parent c is where a one-level-up icon goes. Xvfb reports its
  // display number through -displayfd, and the bus daemon reports its address through
  // --print-address=. If either is missing, the setup fails and shows that child's output.
  void SetUp() override {
    app_root_ = dir_.path() / "a" / "b" / "c" / "app";
    runtime_dir_ = dir_.path() / "runtime";
    fs::create_directories(app_root_);
    fs::create_directories(runtime_dir_);
    // XDG_RUNTIME_DIR must be accessible only to its owner, as the XDG base directory
    // specification requires; the generated icon is written under it.
    fs::permissions(runtime_dir_, fs::perms::owner_all);
    std::string display;
    xvfb_ =
        spawn_reporting({"/usr/bin/Xvfb", "-nolisten", "tcp", "-screen", "0", "640x480x24", "-displayfd"}, "", display);
    ASSERT_FALSE(display.empty()) << xvfb_->output();
    display_ = ":" + display;
    dbus_ = spawn_reporting({"/usr/bin/dbus-daemon", "--session", "--nofork"}, "--print-address=", bus_address_);
    ASSERT_FALSE(bus_address_.empty()) << dbus_->output();
  }

  // The tray program; without a bus, DBUS_SESSION_BUS_ADDRESS is removed from its environment.
  std::unique_ptr<ChildProcess> start_tray(bool with_bus = true) {
    // OVRANA_APP_ROOT points the tray at the test's own app root, which is where the icon tests
    // put their files.
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{(fs::path(OVRANA_BINARY_DIR) / "tests" / "tray_child").string()},
        std::vector<std::string>{"DISPLAY=" + display_,
                                 with_bus ? "DBUS_SESSION_BUS_ADDRESS=" + bus_address_ : "DBUS_SESSION_BUS_ADDRESS",
                                 "XDG_RUNTIME_DIR=" + runtime_dir_.string(), "OVRANA_APP_ROOT=" + app_root_.string()});
  }

  // Starts the tray against a host, waits for the item and checks its menu;
  // returns the properties of the item.
  std::map<std::string, std::string> show_tray(TrayHost& host, std::unique_ptr<ChildProcess>& tray) {
    tray = start_tray();
    // Pumps the host's bus for up to 30 seconds until the item registers. A timeout is only
    // recorded, so the properties are still read and returned.
    EXPECT_TRUE(host.pump_until([&] { return host.item_registered(); }, 30s)) << tray->output();
    return host.item_properties();
  }

  TempDir dir_;
  fs::path app_root_, runtime_dir_;
  std::string display_, bus_address_;
  std::unique_ptr<ChildProcess> xvfb_, dbus_;
};

// Two cases: a bus with no watcher on it, and no bus at all. In both, the tray logs why it gave up
// and run_tray returns, while the child keeps running on GTK's main loop (poll_exit of -1).
TEST_F(TrayProcess, WithoutATrayHostTheTrayIsDisabledAndTheProgramRunsOn) {
  struct Case {
    bool with_bus;
    const char* line;
  } cases[] = {
      {true, "[Tray] no StatusNotifierWatcher on the session bus; tray disabled."},
      {false, "[Tray] no session bus; tray disabled."},
  };
  for (const auto& c : cases) {
    auto tray = start_tray(c.with_bus);
    ASSERT_TRUE(tray->wait_for_line("[TrayChild] run_tray returned", 20000)) << tray->output();
    EXPECT_NE(tray->output().find(c.line), std::string::npos) << tray->output();
    EXPECT_EQ(tray->poll_exit(), -1) << "the program keeps running without a tray";
  }
}

// The tray first logs that it is disabled for lack of a watcher. Once the host claims the watcher
// role, the item still registers, so that log line does not mean the process stopped listening on
// the bus.
TEST_F(TrayProcess, TheIconAppearsWhenATrayHostStartsLater) {
  auto tray = start_tray();
  ASSERT_TRUE(tray->wait_for_line("tray disabled.", 20000)) << tray->output();
  TrayHost host(bus_address_);
  ASSERT_EQ(host.failure(), "");
  ASSERT_TRUE(host.become_watcher());
  ASSERT_TRUE(host.pump_until([&] { return host.item_registered(); }, 30s)) << tray->output();
  auto props = host.item_properties();
  EXPECT_EQ(props["Id"], "OvranaCode");
  EXPECT_EQ(props["Status"], "Active");
  EXPECT_EQ(tray->poll_exit(), -1);
}

// The watcher is present before the tray starts, and the app root's own icon exists but is not an
// image. The tray logs that path and run_tray returns, with no other candidate tried.
TEST_F(TrayProcess, AnUnreadableIconIsLoggedAndEndsTheTrayThread) {
  TrayHost host(bus_address_);
  ASSERT_EQ(host.failure(), "");
  ASSERT_TRUE(host.become_watcher());
  write_file(app_root_ / "assets" / "icon.png", "this is not an image");
  auto tray = start_tray();
  ASSERT_TRUE(tray->wait_for_line("[TrayChild] run_tray returned", 20000)) << tray->output();
  const std::string out = tray->output();
  EXPECT_NE(out.find("[Tray] icon " + (app_root_ / "assets" / "icon.png").string() + " cannot be read"),
            std::string::npos)
      << out;
  // The tray thread ended before building an indicator, so nothing can register later.
  host.pump_pending();
  EXPECT_FALSE(host.item_registered());
  EXPECT_EQ(tray->poll_exit(), -1);
}

// Both the app root's own icon and the one-level-up Quelbase icon exist, and the item must point
// at the own one. It is reported as a theme folder plus an icon name without the .png extension.
// The menu holds three entries: the disabled program name, a separator and the quit entry.
TEST_F(TrayProcess, ShowsTheOwnIconAndTheNameOnlyMenuEntryDoesNothing) {
  write_png(app_root_ / "assets" / "icon.png", 0xFF0000FF);
  write_png(dir_.path() / "a" / "b" / "c" / "Quelbase" / "static" / "img" / "icon.png", 0x00FF00FF);
  TrayHost host(bus_address_);
  ASSERT_TRUE(host.become_watcher());
  std::unique_ptr<ChildProcess> tray;
  auto props = show_tray(host, tray);
  EXPECT_EQ(props["Id"], "OvranaCode");
  EXPECT_EQ(props["Title"], "OvranaCode");
  EXPECT_EQ(props["Status"], "Active");
  EXPECT_EQ(fs::path(props["IconThemePath"]) / (props["IconName"] + ".png"), app_root_ / "assets" / "icon.png");

  const auto entries = host.wait_for_menu(props["Menu"], 3, 10s);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].label, "OvranaCode");
  EXPECT_FALSE(entries[0].enabled);
  EXPECT_EQ(entries[1].type, "separator");
  EXPECT_EQ(entries[2].label, "退出");
  EXPECT_TRUE(entries[2].enabled);

  host.click(props["Menu"], entries[0].id);
  // The item answers this call on its loop after the click's handler, so a Quit would have ended it first.
  EXPECT_EQ(host.item_properties()["Status"], "Active");
  EXPECT_EQ(tray->poll_exit(), -1) << tray->output();
}

// With no icon file anywhere, the tray writes the generated square into ovranacode under the
// runtime folder. Clicking the third entry must first send a status change to Passive, which
// watch_status records, and then end the process with exit code 15.
TEST_F(TrayProcess, QuitRemovesTheIconAndEndsTheProcessWithCode15) {
  TrayHost host(bus_address_);
  ASSERT_TRUE(host.become_watcher());
  std::unique_ptr<ChildProcess> tray;
  auto props = show_tray(host, tray);
  // No icon file anywhere: the generated square, written where the indicator can name it.
  const fs::path generated = fs::path(props["IconThemePath"]) / (props["IconName"] + ".png");
  EXPECT_EQ(generated.parent_path(), runtime_dir_ / "ovranacode");
  expect_generated_square(generated);

  const auto entries = host.wait_for_menu(props["Menu"], 3, 10s);
  ASSERT_EQ(entries.size(), 3u);
  host.watch_status();
  host.click(props["Menu"], entries[2].id);
  EXPECT_TRUE(host.pump_until([&] { return !host.statuses().empty(); }, 15s)) << tray->output();
  EXPECT_EQ(tray->wait_exit(15s), 15) << tray->output();
  host.pump_pending();
  EXPECT_EQ(host.statuses(), std::vector<std::string>{"Passive"}) << "the icon is taken away before the end";
}

}  // namespace
