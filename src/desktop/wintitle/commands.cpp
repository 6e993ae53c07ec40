/*
 * Carries out the title bar's window commands for a page: max/restore toggle, minimize, snap,
 * topmost, drag and resize starts, caption double-click, a size nudge and state queries. Each
 * first resolves the window's handle and returns false when there is none. Most then tell the page
 * the new state through notify_js; toggle_max_restore does this on a background step. Whether snap
 * emulation is on chooses between system commands sent on the UI thread and direct placement
 * through the detail helpers. Drag, resize and double-click run through the form when it takes
 * them, otherwise on the caller's thread.
 */
#include "desktop/wintitle/commands.h"

#include "desktop/winapi/winapi.h"
#include "desktop/wintitle/background.h"
#include "desktop/wintitle/diagnostics.h"
#include "desktop/wintitle/discovery.h"
#include "platform/ascii_text.h"

#include <algorithm>
#include <array>
#include <thread>

namespace ovrana::wintitle {

using namespace winapi;

namespace {

struct EdgeName {
  std::string_view text;
  WPARAM number;
};

// The page's edge names mapped to WM_SIZING edge codes, which start_window_resize ORs into
// SC_SIZE.
constexpr std::array<EdgeName, 8> kEdges{{
    {"left", WMSZ_LEFT},
    {"right", WMSZ_RIGHT},
    {"top", WMSZ_TOP},
    {"top-left", WMSZ_TOPLEFT},
    {"top-right", WMSZ_TOPRIGHT},
    {"bottom", WMSZ_BOTTOM},
    {"bottom-left", WMSZ_BOTTOMLEFT},
    {"bottom-right", WMSZ_BOTTOMRIGHT},
}};

// Trims and lowercases, so " Top-Left " matches "top-left".
std::string normalized(std::string_view text) { return ascii_text::to_lower(ascii_text::trim_view(text)); }

// The page hears about the state change without the caller waiting for it.
void notify_js_in_background(Window& win, HWND hwnd) {
  // Holds the window weakly; the notice is skipped if the window has gone by the time the step
  // runs.
  detail::start_for_window("maximised state notice", win.weak_from_this(),
                           [hwnd](Window& window) { detail::notify_js(window, hwnd); });
}

}  // namespace

WPARAM edge_number(std::string_view edge) {
  const std::string key = normalized(edge);
  for (const EdgeName& e : kEdges) {
    if (e.text == key) return e.number;
  }
  // An unknown or empty edge falls back to the right edge; e.g. "side" gives WMSZ_RIGHT.
  return WMSZ_RIGHT;
}

SnapMode snap_mode(std::string_view mode) {
  const std::string key = normalized(mode);
  if (key == "restore") return SnapMode::restore;
  if (key == "left") return SnapMode::left;
  if (key == "right") return SnapMode::right;
  // Any text other than restore, left or right, empty included, means maximize.
  return SnapMode::max;
}

bool toggle_max_restore(Window& win) {
  const auto hwnd = detail::resolve(win);
  if (!hwnd) return false;
  const bool before = detail::is_maximized(*hwnd);
  // With an install record and emulation off, the system command is sent and given
  // system_command_settle to take effect; otherwise the window is placed directly.
  if (const auto record = state::install_record(*hwnd); record && !record->emulate_snap) {
    detail::syscommand_on_ui_thread(win, before ? SC_RESTORE : SC_MAXIMIZE);
    std::this_thread::sleep_for(record->timings.system_command_settle);
    // Some window managers ignore the command; the state is then forced.
    if (detail::is_maximized(*hwnd) == before) ShowWindow(*hwnd, before ? SW_RESTORE : SW_SHOWMAXIMIZED);
  } else if (!detail::restore_from_manual_max(*hwnd)) {
    if (before)
      ShowWindow(*hwnd, SW_RESTORE);
    else
      detail::maximize_to_work_area(*hwnd);
  }
  // Sent in the background, so the caller returns without waiting for the page.
  notify_js_in_background(win, *hwnd);
  return true;
}

bool minimize_window(Window& win) {
  const auto hwnd = detail::resolve(win);
  if (!hwnd) return false;
  detail::syscommand_on_ui_thread(win, SC_MINIMIZE);
  detail::notify_js(win, *hwnd);
  return true;
}

bool snap_window(Window& win, std::string_view mode) {
  const auto hwnd = detail::resolve(win);
  if (!hwnd) return false;
  bool result = true;
  // Emulation chooses direct placement over system commands for restore and max; left and right
  // always use the snap helpers.
  const bool emulate = detail::emulate_snap_enabled(*hwnd);
  switch (snap_mode(mode)) {
    case SnapMode::restore:
      if (!emulate)
        detail::syscommand_on_ui_thread(win, SC_RESTORE);
      else if (!detail::restore_from_manual_max(*hwnd))
        ShowWindow(*hwnd, SW_RESTORE);
      break;
    case SnapMode::left:
      if (emulate) state::remove_manual_max(*hwnd);
      result = detail::snap_left(*hwnd);
      break;
    case SnapMode::right:
      if (emulate) state::remove_manual_max(*hwnd);
      result = detail::snap_right(*hwnd);
      break;
    case SnapMode::max:
      if (emulate)
        detail::maximize_to_work_area(*hwnd);
      else
        detail::syscommand_on_ui_thread(win, SC_MAXIMIZE);
      break;
  }
  detail::notify_js(win, *hwnd);
  // Only a left or right snap can give false; restore and max give true once a handle exists.
  return result;
}

bool set_window_topmost(Window& win, bool enabled) {
  const auto hwnd = detail::resolve(win);
  if (!hwnd) return false;
  // Changes Z-order only: the flags keep position, size and activation, and the result is
  // SetWindowPos's success.
  return SetWindowPos(*hwnd, enabled ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                      SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE) != FALSE;
}

bool start_window_drag(Window& win) {
  const auto hwnd = detail::resolve(win);
  if (!hwnd) return false;
  const HWND target = *hwnd;
  // Releasing capture and sending a caption press hands the drag to the system's move loop.
  const auto drag = [target] {
    ReleaseCapture();
    SendMessageW(target, WM_NCLBUTTONDOWN, static_cast<WPARAM>(HTCAPTION), 0);
  };
  // Posted, not waited for: the page's call returns while the move goes on.
  if (win.form().handle() != 0)
    win.form().begin_invoke(drag);
  else
    drag();
  return true;
}

bool start_window_resize(Window& win, std::string_view edge) {
  const auto hwnd = detail::resolve(win);
  if (!hwnd) return false;
  const std::string edge_text = normalized(edge);
  // A maximized window refuses the resize; the edge is logged and false returned.
  if (detail::is_maximized(*hwnd)) {
    detail::nav_log("resize_blocked_when_maximized edge=" + edge_text);
    return false;
  }
  const WPARAM number = edge_number(edge_text);
  // The edge code goes in SC_SIZE's low bits, e.g. "top-left" gives SC_SIZE | WMSZ_TOPLEFT, and
  // the cursor position goes in lparam.
  const WPARAM wparam = SC_SIZE | number;
  const LPARAM lparam = cursor_lparam();
  if (detail::dbg_allow(*hwnd, "start_resize", 60)) {
    detail::dbg_print("start_window_resize edge=" + edge_text + " code=" + std::to_string(number) +
                      " wp=" + hex(wparam) + " lp=" + hex(static_cast<std::uintptr_t>(lparam)) +
                      " rect=" + rect_text(detail::get_rect(*hwnd)));
  }
  const HWND target = *hwnd;
  const auto resize = [target, wparam, lparam] {
    SetForegroundWindow(target);
    ReleaseCapture();
    SendMessageW(target, WM_SYSCOMMAND, wparam, lparam);
  };
  // When the form takes the call, this returns at once without the done trace; otherwise the
  // resize runs here on the caller's thread.
  if (detail::invoke_on_form(win, resize)) return true;
  resize();
  if (detail::dbg_allow(*hwnd, "start_resize_done", 60)) {
    detail::dbg_print("start_window_resize done edge=" + edge_text + " rect=" + rect_text(detail::get_rect(*hwnd)));
  }
  return true;
}

bool titlebar_double_click(Window& win) {
  const auto hwnd = detail::resolve(win);
  if (!hwnd) return false;
  const HWND target = *hwnd;
  const auto double_click = [target] {
    SetForegroundWindow(target);
    ReleaseCapture();
    SendMessageW(target, WM_NCLBUTTONDBLCLK, static_cast<WPARAM>(HTCAPTION), 0);
  };
  // Falls back to the caller's thread when the form does not take the call.
  if (!detail::invoke_on_form(win, double_click)) double_click();
  return true;
}

bool nudge_window_size(Window& win) {
  const auto hwnd = detail::resolve(win);
  // A maximized window is not nudged.
  if (!hwnd || detail::is_maximized(*hwnd)) return false;
  const auto rect = detail::get_rect(*hwnd);
  if (!rect) return false;
  // Sizes are raised to at least 320×240; e.g. a 300×200 window becomes 320×240.
  const long width = std::max(320L, static_cast<long>(rect_width(*rect)));
  const long height = std::max(240L, static_cast<long>(rect_height(*rect)));
  if (detail::dbg_allow(*hwnd, "nudge", 20)) detail::dbg_print("nudge_window_size before rect=" + rect_text(rect));
  // Growing by one pixel and setting the size back gives two size changes, but the window ends at
  // the clamped size.
  detail::set_window_rect(*hwnd, rect->left, rect->top, width + 1, height);
  detail::set_window_rect(*hwnd, rect->left, rect->top, width, height);
  if (detail::dbg_allow(*hwnd, "nudge_done", 20))
    detail::dbg_print("nudge_window_size after rect=" + rect_text(detail::get_rect(*hwnd)));
  return true;
}

bool sync_max_state(Window& win) {
  const auto hwnd = detail::resolve(win);
  if (!hwnd) return false;
  detail::notify_js(win, *hwnd);
  return true;
}

bool is_window_maximized(Window& win) {
  const auto hwnd = detail::resolve(win);
  // False both when there is no handle and when the window is not maximized.
  return hwnd && detail::is_maximized(*hwnd);
}

}  // namespace ovrana::wintitle
