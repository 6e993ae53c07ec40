// The web view surface over the fake window host: scripts before every document,
// the dark background, the navigation cover and the caption-region setting.
#include "desktop/window_host/fake/fake_host.h"
#include "desktop/wintitle/surface.h"
#include "stdout_capture.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace ovrana::wintitle {
namespace {

using namespace std::chrono_literals;
using testing::wait_until;
using window_host::FakeHost;
using window_host::FakeWindow;
using window_host::HostForm;

// Outlives the background threads the module starts, which may still hold a window.
FakeHost& host() {
  // The host is created on first use and never deleted, so no destructor runs at process exit.
  static auto* fake = new FakeHost();
  return *fake;
}

std::shared_ptr<FakeWindow> make_window(const std::string& title) {
  window_host::WindowParams params;
  params.title = title;
  params.width = 800;
  params.height = 600;
  return std::static_pointer_cast<FakeWindow>(host().create_window(params));
}

int calls_named(const FakeWindow& win, const std::string& name) {
  int n = 0;
  // Each comparison adds 1 only when both the call name and this window's uid match.
  for (const Json& call : host().calls()) n += call["call"] == name && call["window"] == win.uid();
  return n;
}

std::shared_ptr<HostForm> cover_of(FakeWindow& win) {
  // The cover is taken to be the form's only owned form; there is no cover when there are none or
  // several.
  auto owned = win.form().owned_forms();
  return owned.size() == 1 ? owned.front() : nullptr;
}

struct CoveredWindow {
  std::shared_ptr<FakeWindow> win;
  std::shared_ptr<HostForm> cover;
};

// A window with a cover whose navigation events are bound.
CoveredWindow covered(const std::string& title, long hide_delay_ms) {
  auto win = make_window(title);
  // The form is placed at (100,50) with a size of 800x600 before the cover is installed.
  win->form().set_bounds({100, 50}, {800, 600});
  // 36 is the band above the cover: y = 50 + 36 = 86 and height = 600 − 36 = 564. The three 5s
  // give the colour #050505.
  EXPECT_TRUE(install_navigation_cover(*win, 36, 5, 5, 5, hide_delay_ms));
  // The helper waits until the cover's navigation-completed handler is bound before returning it.
  EXPECT_TRUE(wait_until([&] { return calls_named(*win, "core.on_navigation_completed") == 1; }));
  return {win, cover_of(*win)};
}

TEST(WintitleSurface, StartupScriptsRegisterOnlyWithText) {
  auto win = make_window("Scripts");
  // Empty and whitespace-only scripts are refused.
  for (const char* blank : {"", "   ", "\n\t "}) EXPECT_FALSE(add_startup_script(*win, blank)) << '"' << blank << '"';
  EXPECT_EQ(calls_named(*win, "form.invoke"), 0) << "a blank script never touches the web view";
  EXPECT_TRUE(add_startup_script(*win, "window.a = 1;"));
  // The same script is registered twice, because duplicates are kept.
  EXPECT_TRUE(add_startup_script(*win, "window.a = 1;"));
  EXPECT_EQ(win->document_scripts(), (std::vector<std::string>{"window.a = 1;", "window.a = 1;"}));
  win->destroy();
}

TEST(WintitleSurface, ColoursAreClampedAndOpaque) {
  struct Case {
    long r, g, b;
    const char* expected;
  } cases[] = {{5, 5, 5, "#050505"}, {300, -4, 5, "#ff0005"}, {0, 255, 16, "#00ff10"}, {-1000, 1000, 128, "#00ff80"}};
  for (const Case& c : cases) EXPECT_EQ(opaque_color(c.r, c.g, c.b), c.expected);

  auto win = make_window("Dark");
  // The clamped colour reaches the form, the browser container and the web view alike.
  ASSERT_TRUE(set_webview_dark_background(*win, 300, -4, 5));
  EXPECT_EQ(win->form().back_color(), "#ff0005");
  EXPECT_EQ(win->browser_container().back_color(), "#ff0005");
  EXPECT_EQ(win->web_view().default_background_color(), "#ff0005");
  // Calling with no colour arguments gives #050505.
  ASSERT_TRUE(set_webview_dark_background(*win));
  EXPECT_EQ(win->web_view().default_background_color(), "#050505");
  win->destroy();
}

TEST(WintitleSurface, CoverIsInstalledOnceAndLiesBelowTheBand) {
  testing::StdoutCapture capture;
  auto [win, cover] = covered("Cover", 0);
  ASSERT_TRUE(cover);
  // The cover starts hidden and is shown only when a navigation starts.
  EXPECT_FALSE(cover->visible());
  EXPECT_EQ(cover->back_color(), "#050505");
  EXPECT_EQ(calls_named(*win, "form.set_label"), 1);
  EXPECT_EQ(cover->point_to_screen({0, 0}).y, 86);
  EXPECT_EQ(cover->client_size().height, 564);
  // A second install still succeeds but adds no cover and logs "already installed".
  ASSERT_TRUE(install_navigation_cover(*win));
  EXPECT_EQ(win->form().owned_forms().size(), 1u) << "no second cover";
  ASSERT_TRUE(capture.caught_up());
  EXPECT_EQ(capture.count("nav_cover installed"), 1);
  EXPECT_FALSE(capture.wait_for_line("nav_cover already installed", 5s).empty());

  struct Move {
    window_host::Point location;
    window_host::Size size;
    int cover_x, cover_y, cover_w, cover_h;
  } moves[] = {
      {{300, 200}, {640, 480}, 300, 236, 640, 444},
      {{0, 0}, {500, 30}, 0, 36, 500, 0},
      {{-50, 10}, {1024, 36}, -50, 46, 1024, 0},
  };
  for (const Move& m : moves) {
    win->form().set_bounds(m.location, m.size);
    const auto at = cover->point_to_screen({0, 0});
    const auto size = cover->client_size();
    EXPECT_EQ((std::array<int, 4>{at.x, at.y, size.width, size.height}),
              (std::array<int, 4>{m.cover_x, m.cover_y, m.cover_w, m.cover_h}));
  }
  win->destroy();
}

TEST(WintitleSurface, NavigationHoldsTheCoverUntilTheRelease) {
  testing::StdoutCapture capture;
  auto [win, cover] = covered("Navigation", 0);
  ASSERT_TRUE(cover);
  win->simulate_navigation_starting("http://127.0.0.1:1/page");
  // The cover becomes visible as soon as the navigation starts.
  EXPECT_TRUE(cover->visible());
  EXPECT_FALSE(capture.wait_for_line("NavigationStarting uri=http://127.0.0.1:1/page", 5s).empty());
  win->simulate_navigation_completed({true, ""});
  // While the cover is held until loaded, completing the navigation does not hide it.
  EXPECT_TRUE(cover->visible()) << "held until loaded";
  EXPECT_FALSE(capture.wait_for_line("nav_cover hold_until_loaded=true, wait for loaded callback", 5s).empty());
  ASSERT_TRUE(release_navigation_cover(*win));
  EXPECT_FALSE(cover->visible()) << "a delay of 0 hides at once";

  // The host form's visibility carries the cover with it.
  win->simulate_navigation_starting("http://127.0.0.1:1/other");
  // Hiding the form hides the cover, and showing the form shows it again.
  win->form().set_visible(false);
  EXPECT_FALSE(cover->visible());
  win->form().set_visible(true);
  EXPECT_TRUE(cover->visible());

  // Released without hiding: the next completion hides it.
  ASSERT_TRUE(release_navigation_cover(*win, false));
  EXPECT_TRUE(cover->visible());
  win->simulate_navigation_completed({false, "ConnectionAborted"});
  EXPECT_FALSE(cover->visible());
  EXPECT_FALSE(capture.wait_for_line("NavigationCompleted ok=False err=ConnectionAborted", 5s).empty());
  win->destroy();
}

TEST(WintitleSurface, ReleaseHidesAfterTheDelay) {
  testing::StdoutCapture capture;
  // A 30ms hide delay means the release returns before the cover is hidden; the test waits for the
  // hide line before checking.
  auto [win, cover] = covered("Delayed", 30);
  ASSERT_TRUE(cover);
  win->simulate_navigation_starting("http://127.0.0.1:1/slow");
  ASSERT_TRUE(release_navigation_cover(*win));
  EXPECT_FALSE(capture.wait_for_line("nav_cover hide", 5s).empty());
  EXPECT_FALSE(cover->visible());
  win->destroy();
}

TEST(WintitleSurface, ReleaseWithoutACoverFails) {
  testing::StdoutCapture capture;
  auto win = make_window("Bare");
  // Without an installed cover there is nothing to release, so the call returns false and logs "no
  // state".
  EXPECT_FALSE(release_navigation_cover(*win));
  EXPECT_FALSE(capture.wait_for_line("release_navigation_cover: no state", 5s).empty());
  win->destroy();
}

TEST(WintitleSurface, AppRegionWhereTheEngineOffersIt) {
  testing::StdoutCapture capture;
  auto offered = make_window("Region");
  enable_app_region(*offered);
  EXPECT_FALSE(capture.wait_for_line("[wintitle] app-region drag enabled", 10s).empty());
  // Where the engine offers the setting, non-client region support is switched on.
  EXPECT_EQ(offered->web_view().core()->settings().non_client_region_support, true);

  auto missing = make_window("No region");
  auto settings = missing->web_view().core()->settings();
  // The setting is reset to empty, which makes this window's engine seem not to offer region
  // support.
  settings.non_client_region_support.reset();
  missing->web_view().core()->set_settings(settings);
  FrameTimings quick;
  // A 1ms pause keeps the retries before giving up short.
  quick.app_region_pause = 1ms;
  enable_app_region(*missing, quick);
  EXPECT_FALSE(capture.wait_for_line("[wintitle] app-region not available (older WebView2?)", 15s).empty());
  // The setting is still absent afterwards: nothing was forced onto an engine that lacks it.
  EXPECT_FALSE(missing->web_view().core()->settings().non_client_region_support.has_value());
  offered->destroy();
  missing->destroy();
}

}  // namespace
}  // namespace ovrana::wintitle
