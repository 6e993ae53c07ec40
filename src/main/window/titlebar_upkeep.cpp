/*
 * Decides from the window mode which title bar work runs. Native gets none. Frameless and Custom
 * register the title bar script for later documents and start the keep-alive loop at shown. After
 * each application page load, retried injections run on background steps, and Custom also gets the
 * page patch. Every background step captures the window's shared_ptr and its own copy of the
 * script, so both outlive the caller.
 */
#include "main/window/titlebar_upkeep.h"

#include "desktop/wintitle/surface.h"
#include "main/background_steps.h"
#include "main/window/titlebar_injection.h"
#include "main/window/titlebar_keepalive.h"

namespace ovrana::titlebar_upkeep {

namespace {

using runtime::WindowMode;

// Element ids the injected scripts leave behind; each retry loop stops once its own marker exists
// in the document.
constexpr const char* kTitlebarMarker = "oc-titlebar";
constexpr const char* kPagePatchMarker = "oc-page-shell-style";

void inject_in_background(const std::shared_ptr<window_host::Window>& win, const std::string& script, int attempts,
                          std::chrono::milliseconds pause, const char* marker) {
  background_steps::start([win, script, attempts, pause, marker] {
    titlebar_injection::inject_with_retry(*win, script, attempts, pause, marker);
  });
}

}  // namespace

void at_shown(const std::shared_ptr<window_host::Window>& win, WindowMode mode, const Scripts& scripts,
              const Timings& timings) {
  if (mode == WindowMode::Native) return;
  wintitle::add_startup_script(*win, scripts.titlebar);
  background_steps::start([win, script = scripts.titlebar, interval = timings.keepalive_interval,
                           frameless = mode == WindowMode::Frameless] {
    titlebar_keepalive::keepalive_loop(*win, script, interval, kTitlebarMarker, frameless);
  });
  // Only Custom registers the page patch, and only after the keep-alive has been started.
  if (mode == WindowMode::Custom) wintitle::add_startup_script(*win, scripts.page_patch);
}

void after_application_load(const std::shared_ptr<window_host::Window>& win, WindowMode mode, const Scripts& scripts,
                            const Timings& timings) {
  const auto pause = timings.injection_pause;
  // Frameless gets 15 title bar attempts. Custom gets 12 title bar and 8 page patch attempts in
  // parallel. With the default 200 ms pause, a fully failing Custom title bar run spends 12 × 200
  // = 2400 ms in pauses.
  if (mode == WindowMode::Frameless) inject_in_background(win, scripts.titlebar, 15, pause, kTitlebarMarker);
  if (mode != WindowMode::Custom) return;
  inject_in_background(win, scripts.titlebar, 12, pause, kTitlebarMarker);
  inject_in_background(win, scripts.page_patch, 8, pause, kPagePatchMarker);
}

}  // namespace ovrana::titlebar_upkeep
