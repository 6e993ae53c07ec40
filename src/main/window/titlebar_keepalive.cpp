/*
 * Runs the per-window upkeep cycle on the calling thread until stopped. Each cycle makes one
 * injection attempt, pushes the maximised state and, for frameless windows, restores the
 * borderless style.
 */
#include "main/window/titlebar_keepalive.h"

#include "desktop/wintitle/commands.h"
#include "desktop/wintitle/wintitle.h"
#include "main/window/titlebar_injection.h"

namespace ovrana::titlebar_keepalive {

void keepalive_loop(window_host::Window& win, const std::string& titlebar_js, std::chrono::milliseconds interval,
                    const std::string& marker_id, bool frameless, const Event& stop) {
  while (!stop.is_set() && !win.closed()) {
    // The attempt's result is ignored; a missed injection is simply tried again on the next cycle.
    titlebar_injection::inject_once(win, titlebar_js, marker_id);
    wintitle::sync_max_state(win);
    if (frameless) wintitle::enforce_borderless_chrome(win);
    // The wait ends early when stop is set, so a stop is seen within one interval.
    stop.wait_for(interval);
  }
}

}  // namespace ovrana::titlebar_keepalive
