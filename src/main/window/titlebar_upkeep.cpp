#include "main/window/titlebar_upkeep.h"

#include "desktop/wintitle/surface.h"
#include "main/background_steps.h"
#include "main/window/titlebar_injection.h"
#include "main/window/titlebar_keepalive.h"

#include <thread>

namespace ovrana::titlebar_upkeep {

namespace {

constexpr const char* kTitlebarMarker = "oc-titlebar";
constexpr const char* kPagePatchMarker = "oc-page-shell-style";

void inject_in_background(const std::shared_ptr<window_host::Window>& win, const std::string& script, int attempts,
                          const char* marker) {
  background_steps::start([win, script, attempts, marker] {
    titlebar_injection::_inject_titlebar_with_retry(*win, script, attempts, 0.2, marker);
  });
}

}  // namespace

void at_shown(const std::shared_ptr<window_host::Window>& win, const std::string& window_mode, const Scripts& scripts) {
  if (window_mode != "custom" && window_mode != "frameless") return;
  wintitle::add_startup_script(*win, scripts.titlebar);
  std::thread([win, script = scripts.titlebar, frameless = window_mode == "frameless"] {
    titlebar_keepalive::_titlebar_keepalive_loop(*win, script, 1.2, kTitlebarMarker, frameless);
  }).detach();
  if (window_mode == "custom") wintitle::add_startup_script(*win, scripts.page_patch);
}

void after_application_load(const std::shared_ptr<window_host::Window>& win, const std::string& window_mode,
                            const Scripts& scripts) {
  if (window_mode == "frameless") inject_in_background(win, scripts.titlebar, 15, kTitlebarMarker);
  if (window_mode != "custom") return;
  inject_in_background(win, scripts.titlebar, 12, kTitlebarMarker);
  inject_in_background(win, scripts.page_patch, 8, kPagePatchMarker);
}

}  // namespace ovrana::titlebar_upkeep
