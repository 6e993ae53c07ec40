/*
 * Each window command tries the native frame's wintitle command first. Only when that command
 * fails does it run the host's own call through background_steps::attempt, whose Status it
 * returns; a native success returns an empty Status.
 */
#include "main/window/operations.h"

#include "desktop/wintitle/commands.h"
#include "main/background_steps.h"
#include "platform/ascii_text.h"

namespace ovrana::window_operations {

Status minimize(window_host::Window& win) {
  if (wintitle::minimize_window(win)) return {};
  return background_steps::attempt([&] { win.minimize(); });
}

Status toggle_maximize(window_host::Window& win) {
  if (wintitle::toggle_max_restore(win)) return {};
  return background_steps::attempt([&] {
    // The state word is lowered before the comparison, so "Maximized" in any letter case restores
    // the window.
    if (ascii_text::to_lower(win.state()) == "maximized")
      win.restore();
    else
      win.maximize();
  });
}

bool start_resize(window_host::Window& win, const std::string& edge) {
  // An empty edge is replaced by "right" before the native call, and no host fallback is tried.
  return wintitle::start_window_resize(win, edge.empty() ? "right" : edge);
}

}  // namespace ovrana::window_operations
