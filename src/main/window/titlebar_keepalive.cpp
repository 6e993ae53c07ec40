#include "main/window/titlebar_keepalive.h"

#include "desktop/wintitle/commands.h"
#include "desktop/wintitle/wintitle.h"
#include "main/window/titlebar_injection.h"

#include <chrono>

namespace ovrana::titlebar_keepalive {

void _titlebar_keepalive_loop(window_host::Window& win, const std::string& titlebar_js, double interval_s,
                              const std::string& marker_id, bool frameless, const Event& stop) {
  const auto interval = std::chrono::duration<double>(interval_s);
  while (!stop.is_set() && !win.closed()) {
    titlebar_injection::_inject_once(win, titlebar_js, marker_id);
    try {
      wintitle::sync_max_state(win);
    } catch (...) {
    }
    if (frameless) {
      try {
        wintitle::enforce_borderless_chrome(win);
      } catch (...) {
      }
    }
    stop.wait_for(interval);
  }
}

}  // namespace ovrana::titlebar_keepalive
