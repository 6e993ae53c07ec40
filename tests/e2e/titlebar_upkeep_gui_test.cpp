// The main window's title bar upkeep on a real display, with the persistent
// outer shell off: the reference service's chat page at top level gets the
// client's title bar, grips and page patch, its buttons reach the bridge, and
// the keep-alive puts the bar back after the page replaces its body.
#include "app_root.h"
#include "command_output.h"
#include "desktop/winapi/gtk_backing.h"
#include "desktop/winapi/winapi.h"
#include "desktop/window_host/gtk_factory.h"
#include "desktop/wintitle/wintitle.h"
#include "desktop_geometry.h"
#include "devservice_process.h"
#include "event_loop.h"
#include "local_server_env.h"
#include "main/pages/filled_pages.h"
#include "main/window/titlebar_upkeep.h"
#include "platform/event.h"
#include "platform/url.h"
#include "screen_capture.h"
#include "test_support.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>

namespace ovrana {
namespace {

using namespace std::chrono_literals;
using window_host::Window;

// The close glyph's light strokes on the bar's dark band, at the window's top right.
void screenshot_with_bar(const std::string& name, int right, int top) {
  const testing::Geometry close_button{.x = right - 46, .y = top, .width = 46, .height = 36};
  EXPECT_GT(testing::wait_for_light("titlebar_upkeep_" + name, close_button), 0.3) << "no close glyph painted";
}

bool page_has(Window& window, const std::string& expression) {
  try {
    return window.evaluate_js(expression) == Json(true);
  } catch (const window_host::ScriptError&) {
    return false;
  }
}

long long ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The bridge methods of the title bar, recorded in the order the page calls them.
class RecordingBridge {
 public:
  RecordingBridge() : bridge_(std::make_shared<window_host::BridgeObject>()) {
    for (const char* name : {"minimize_window", "maximize_window", "close_window", "start_window_drag",
                             "start_window_resize", "log_auth_trace"}) {
      bridge_->add_method(name, [this, name](const Json&) {
        std::lock_guard lock(mutex_);
        calls_.push_back(name);
        return Json{{"success", true}};
      });
    }
  }
  std::shared_ptr<window_host::BridgeObject> object() const { return bridge_; }
  std::vector<std::string> window_calls() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> calls;
    for (const auto& call : calls_)
      if (call != "log_auth_trace") calls.push_back(call);
    return calls;
  }

 private:
  std::shared_ptr<window_host::BridgeObject> bridge_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

TEST(TitlebarUpkeepGui, TheChatPageAtTopLevelKeepsTheClientsTitleBar) {
  testing::DevService service({"--port", "0", "--open-auth", "--demo-user", "ana"});
  // Through the proxy, as the client shows the service: its login cookie works only there.
  testing::LocalServerEnv local(service.base_url());
  testing::TempDir profile;
  const titlebar_upkeep::Scripts scripts{.titlebar = filled_pages::titlebar_script("加载中", "正在登陆", false),
                                         .page_patch = filled_pages::page_patch_script()};
  RecordingBridge bridge;
  window_host::WindowParams params;
  params.title = "OvranaCode";
  params.url = local.url("/chat");
  params.width = 1000;
  params.height = 700;
  params.frameless = true;
  params.text_select = true;
  params.drag_by_content = false;
  params.background_color = "#050505";
  params.bridge = bridge.object();

  auto host = window_host::make_gtk_host();
  winapi::use_gtk_window_manager();
  Event first_load;
  const auto window = host->create_window(params, [&scripts, &first_load](Window& created) {
    std::weak_ptr<Window> weak = created.shared_from_this();
    created.on_shown([weak, scripts] {
      if (const auto shown = weak.lock()) {
        winapi::mirror_host_window(shown);
        wintitle::install(*shown, false);
        titlebar_upkeep::at_shown(shown, runtime::WindowMode::Custom, scripts);
      }
    });
    created.on_loaded([weak, scripts, &first_load](const window_host::LoadResult&) {
      first_load.set();
      const auto loaded = weak.lock();
      if (loaded && url::host(loaded->current_url()) == "127.0.0.1") {
        titlebar_upkeep::after_application_load(loaded, runtime::WindowMode::Custom, scripts);
      }
    });
  });

  testing::with_event_loop(*host, profile.path(), [&] {
    // Scripts are evaluated only once the event loop runs.
    ASSERT_TRUE(first_load.wait_for(60s));
    // The saved login sends the page from /login to /chat at top level.
    ASSERT_TRUE(testing::wait_until(
        [&] { return page_has(*window, "location.pathname === '/chat' && !!document.getElementById('oc-titlebar')"); },
        60s))
        << window->current_url();
    ASSERT_TRUE(testing::wait_until(
        [&] { return page_has(*window, "!!document.getElementById('oc-page-shell-style')"); }, 10s));
    EXPECT_TRUE(page_has(*window, "document.querySelectorAll('#oc-resize-grips .oc-rsz').length === 8"));
    EXPECT_TRUE(page_has(*window, "document.documentElement.classList.contains('oc-desktop-mode')"));

    const std::string id = testing::wait_for_visible_window("OvranaCode");
    ASSERT_FALSE(id.empty());
    const testing::Geometry at = testing::geometry_of(id);
    const int top = at.y;
    const int right = at.x + at.width;
    screenshot_with_bar("chat", right, top);

    // Right to left: close, maximise, minimise, each 46 px wide.
    for (const int from_right : {115, 69, 23}) {
      testing::command_output("xdotool mousemove " + std::to_string(right - from_right) + " " +
                              std::to_string(top + 18) + " click 1");
    }
    ASSERT_TRUE(testing::wait_until([&] { return bridge.window_calls().size() >= 3; }, 10s));
    EXPECT_EQ(bridge.window_calls(), (std::vector<std::string>{"minimize_window", "maximize_window", "close_window"}));

    // With the page's own timers gone, only the keep-alive can bring the bar back.
    ASSERT_TRUE(
        page_has(*window,
                 "(function () { var last = setTimeout(function () {}, 0); for (var i = 0; i <= last; i++) { "
                 "clearInterval(i); clearTimeout(i); } document.body.innerHTML = '<p id=\"rebuilt\">rebuilt</p>'; "
                 "return !document.getElementById('oc-titlebar'); })()"))
        << "the bar went with the body";
    const auto replaced = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        testing::wait_until([&] { return page_has(*window, "!!document.getElementById('oc-titlebar')"); }, 10s));
    std::printf("title bar back %lld ms after the body was replaced\n", ms_since(replaced));
    EXPECT_TRUE(page_has(*window, "!!document.getElementById('rebuilt')")) << "the page's own content stays";
    EXPECT_TRUE(page_has(*window, "document.querySelectorAll('#oc-titlebar').length === 1"));
    screenshot_with_bar("bar_back", right, top);
  });
}

}  // namespace
}  // namespace ovrana
