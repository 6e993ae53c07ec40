#include "desktop/wintitle/commands.h"

#include "desktop/winapi/winapi.h"
#include "desktop/wintitle/diagnostics.h"
#include "desktop/wintitle/discovery.h"
#include "platform/ascii_text.h"
#include "platform/daemon_steps.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

namespace ovrana::wintitle {

using namespace winapi;

namespace {

struct EdgeName {
  std::string_view text;
  WPARAM number;
};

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

constexpr auto kSystemCommandSettle = std::chrono::milliseconds(20);

std::string normalized(std::string_view text) { return ascii_text::to_lower(ascii_text::trim_view(text)); }

bool has_host_form(Window& win) {
  try {
    return win.form().handle() != 0;
  } catch (...) {
    return false;
  }
}

// The page hears about the state change without the caller waiting for it.
void notify_js_in_background(Window& win, HWND hwnd) {
  try {
    daemon_steps::start([window = win.shared_from_this(), hwnd] { _notify_js(*window, hwnd); });
  } catch (...) {
  }
}

// On the host form's UI thread, waiting for it; false without a form or when that fails.
bool invoke_on_form(Window& win, const std::function<void()>& action) {
  if (!has_host_form(win)) return false;
  try {
    auto& form = win.form();
    if (form.invoke_required()) return form.invoke(action);
    action();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

WPARAM edge_number(std::string_view edge) {
  const std::string key = normalized(edge);
  for (const EdgeName& e : kEdges) {
    if (e.text == key) return e.number;
  }
  return WMSZ_RIGHT;
}

SnapMode snap_mode(std::string_view mode) {
  const std::string key = normalized(mode);
  if (key == "restore") return SnapMode::restore;
  if (key == "left") return SnapMode::left;
  if (key == "right") return SnapMode::right;
  return SnapMode::max;
}

bool toggle_max_restore(Window& win) {
  const auto hwnd = _resolve(win);
  if (!hwnd) return false;
  try {
    const bool before = _is_maximized(*hwnd);
    if (!_emulate_snap_enabled(*hwnd)) {
      _syscommand_on_ui_thread(win, before ? SC_RESTORE : SC_MAXIMIZE);
      std::this_thread::sleep_for(kSystemCommandSettle);
      // Some window managers ignore the command; the state is then forced.
      if (_is_maximized(*hwnd) == before) ShowWindow(*hwnd, before ? SW_RESTORE : SW_SHOWMAXIMIZED);
    } else if (!_restore_from_manual_max(*hwnd)) {
      if (before)
        ShowWindow(*hwnd, SW_RESTORE);
      else
        _maximize_to_work_area(*hwnd);
    }
  } catch (...) {
  }
  notify_js_in_background(win, *hwnd);
  return true;
}

bool minimize_window(Window& win) {
  const auto hwnd = _resolve(win);
  if (!hwnd) return false;
  try {
    _syscommand_on_ui_thread(win, SC_MINIMIZE);
    _notify_js(win, *hwnd);
    return true;
  } catch (...) {
    return false;
  }
}

bool snap_window(Window& win, std::string_view mode) {
  const auto hwnd = _resolve(win);
  if (!hwnd) return false;
  bool result = true;
  try {
    const bool emulate = _emulate_snap_enabled(*hwnd);
    switch (snap_mode(mode)) {
      case SnapMode::restore:
        if (!emulate)
          _syscommand_on_ui_thread(win, SC_RESTORE);
        else if (!_restore_from_manual_max(*hwnd))
          ShowWindow(*hwnd, SW_RESTORE);
        break;
      case SnapMode::left:
        if (emulate) state::remove_manual_max(*hwnd);
        result = _snap_left(*hwnd);
        break;
      case SnapMode::right:
        if (emulate) state::remove_manual_max(*hwnd);
        result = _snap_right(*hwnd);
        break;
      case SnapMode::max:
        if (emulate)
          _maximize_to_work_area(*hwnd);
        else
          _syscommand_on_ui_thread(win, SC_MAXIMIZE);
        break;
    }
  } catch (...) {
    result = false;
  }
  _notify_js(win, *hwnd);
  return result;
}

bool set_window_topmost(Window& win, bool enabled) {
  const auto hwnd = _resolve(win);
  if (!hwnd) return false;
  try {
    return SetWindowPos(*hwnd, enabled ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                        SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE) != FALSE;
  } catch (...) {
    return false;
  }
}

bool start_window_drag(Window& win) {
  const auto hwnd = _resolve(win);
  if (!hwnd) return false;
  const HWND target = *hwnd;
  const auto drag = [target] {
    ReleaseCapture();
    SendMessageW(target, WM_NCLBUTTONDOWN, static_cast<WPARAM>(HTCAPTION), 0);
  };
  if (has_host_form(win)) {
    try {
      win.form().begin_invoke(drag);
      return true;
    } catch (...) {
    }
  }
  try {
    drag();
  } catch (...) {
  }
  return true;
}

bool start_window_resize(Window& win, std::string_view edge) {
  const auto hwnd = _resolve(win);
  if (!hwnd) return false;
  const std::string edge_text = normalized(edge);
  try {
    if (_is_maximized(*hwnd)) {
      _nav_log("resize_blocked_when_maximized edge=" + edge_text);
      return false;
    }
  } catch (...) {
  }
  try {
    const WPARAM number = edge_number(edge_text);
    const WPARAM wparam = SC_SIZE | number;
    const LPARAM lparam = cursor_lparam();
    if (_dbg_allow(*hwnd, "start_resize", 60)) {
      _dbg_print("start_window_resize edge=" + edge_text + " code=" + std::to_string(number) + " wp=" + hex(wparam) +
                 " lp=" + hex(static_cast<std::uintptr_t>(lparam)) + " rect=" + rect_text(_get_rect(*hwnd)));
    }
    const HWND target = *hwnd;
    const auto resize = [target, wparam, lparam] {
      SetForegroundWindow(target);
      ReleaseCapture();
      SendMessageW(target, WM_SYSCOMMAND, wparam, lparam);
    };
    if (invoke_on_form(win, resize)) return true;
    resize();
    if (_dbg_allow(*hwnd, "start_resize_done", 60)) {
      _dbg_print("start_window_resize done edge=" + edge_text + " rect=" + rect_text(_get_rect(*hwnd)));
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool titlebar_double_click(Window& win) {
  const auto hwnd = _resolve(win);
  if (!hwnd) return false;
  const HWND target = *hwnd;
  const auto double_click = [target] {
    SetForegroundWindow(target);
    ReleaseCapture();
    SendMessageW(target, WM_NCLBUTTONDBLCLK, static_cast<WPARAM>(HTCAPTION), 0);
  };
  if (invoke_on_form(win, double_click)) return true;
  try {
    double_click();
    return true;
  } catch (...) {
    return false;
  }
}

bool nudge_window_size(Window& win) {
  const auto hwnd = _resolve(win);
  if (!hwnd) return false;
  try {
    if (_is_maximized(*hwnd)) return false;
    const auto rect = _get_rect(*hwnd);
    if (!rect) return false;
    const long width = std::max(320L, static_cast<long>(rect_width(*rect)));
    const long height = std::max(240L, static_cast<long>(rect_height(*rect)));
    if (_dbg_allow(*hwnd, "nudge", 20)) _dbg_print("nudge_window_size before rect=" + rect_text(rect));
    _set_window_rect(*hwnd, rect->left, rect->top, width + 1, height);
    _set_window_rect(*hwnd, rect->left, rect->top, width, height);
    if (_dbg_allow(*hwnd, "nudge_done", 20)) _dbg_print("nudge_window_size after rect=" + rect_text(_get_rect(*hwnd)));
    return true;
  } catch (...) {
    return false;
  }
}

bool sync_max_state(Window& win) {
  const auto hwnd = _resolve(win);
  if (!hwnd) return false;
  _notify_js(win, *hwnd);
  return true;
}

bool is_window_maximized(Window& win) {
  const auto hwnd = _resolve(win);
  if (!hwnd) return false;
  try {
    return _is_maximized(*hwnd);
  } catch (...) {
    return false;
  }
}

}  // namespace ovrana::wintitle
