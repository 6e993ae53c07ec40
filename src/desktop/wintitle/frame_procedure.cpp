/*
 * Replaces the window procedure of a top-level window that has an install record. Frame messages
 * are answered here while custom chrome is on, and everything else goes to the saved old
 * procedure. WM_SIZE and WM_EXITSIZEMOVE hand the page notice and the snap emulation to
 * start_for_window together with the window's reference. Caption double-clicks toggle through the
 * manual-maximise record before asking the system.
 */
#include "desktop/wintitle/frame_procedure.h"

#include "desktop/winapi/winapi.h"
#include "desktop/wintitle/background.h"
#include "desktop/wintitle/diagnostics.h"
#include "desktop/wintitle/hit_test.h"

namespace ovrana::wintitle {

using namespace winapi;

namespace {

// With wparam TRUE, rgrc[0] arrives as the proposed window rect and leaves as the client rect.
// Returning it uninset while not maximised makes the whole window client area.
LRESULT calc_size(HWND hwnd, WPARAM wparam, LPARAM lparam) {
  auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
  const bool maximized = detail::is_maximized(hwnd);
  const FrameInsets insets = detail::frame_insets();
  if (detail::dbg_allow(hwnd, "nccalc_enter", 32)) {
    detail::dbg_print(std::string("WM_NCCALCSIZE enter custom=1 max=") + flag(maximized) +
                      " wp=" + std::to_string(wparam) + " rc0=" + rect_text(params->rgrc[0]) +
                      " frameInsets=" + pair_text(insets.fx, insets.fy));
  }
  RECT& r = params->rgrc[0];
  // For example, with fx 8 a proposed left of -8 and right of 1928 leave a client spanning 0 to
  // 1920.
  if (maximized) {
    r.left += insets.fx;
    r.right -= insets.fx;
    r.top += insets.fy;
    r.bottom -= insets.fy;
  } else if (detail::trace_allow(hwnd, "nccalc_normal_inset", 40)) {
    detail::trace("WM_NCCALCSIZE normal inset=0 (full client; child hit-test handles resize)");
  }
  if (detail::dbg_allow(hwnd, "nccalc_exit", 32)) detail::dbg_print("WM_NCCALCSIZE exit rc0=" + rect_text(r));
  return 0;
}

void fill_min_max_info(HWND hwnd, LPARAM lparam) {
  auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
  if (auto monitor = detail::get_monitor_info(hwnd)) {
    const RECT& work = monitor->rcWork;
    // ptMaxPosition is relative to the monitor, hence the subtraction: a work-area left of 48 on a
    // monitor at 0 gives 48. Without monitor info the structure is left as the system filled it.
    info->ptMaxPosition = {work.left - monitor->rcMonitor.left, work.top - monitor->rcMonitor.top};
    info->ptMaxSize = {rect_width(work), rect_height(work)};
  }
}

LRESULT caption_double_click(const InstallRecord& record, HWND hwnd) {
  auto win = record.window.lock();
  if (detail::emulate_snap_enabled(hwnd)) {
    // A recorded manual maximise is undone and ends the handling. Otherwise the window is
    // maximised to the work area and still falls through to the system command below.
    if (detail::restore_from_manual_max(hwnd)) {
      if (win) detail::notify_js(*win, hwnd);
      return 0;
    }
    detail::maximize_to_work_area(hwnd);
    if (win) detail::notify_js(*win, hwnd);
  }
  // The zoomed flag picks the command: SC_RESTORE when the system reports the window maximised,
  // else SC_MAXIMIZE.
  if (win) detail::syscommand_on_ui_thread(*win, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE);
  if (win) detail::notify_js(*win, hwnd);
  return 0;
}

}  // namespace

LRESULT frame_procedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  const auto record = state::install_record(hwnd);
  // A handle without a record has no saved procedure to chain to.
  if (!record) return DefWindowProcW(hwnd, msg, wparam, lparam);
  const bool custom = detail::custom_chrome_enabled(hwnd);
  const auto pass_on = [&] { return CallWindowProcW(record->old, hwnd, msg, wparam, lparam); };

  if (msg == WM_NCCALCSIZE && custom) {
    if (!wparam) return pass_on();
    return calc_size(hwnd, wparam, lparam);
  }
  if (msg == WM_GETMINMAXINFO && custom && lparam) {
    fill_min_max_info(hwnd, lparam);
    return 0;
  }
  if (msg == WM_NCHITTEST) {
    // The own hit test runs first, with captions allowed. The old procedure answers only when that
    // test returns no code.
    if (auto code = detail::hit_test_for_top_window(hwnd, lparam, true)) return *code;
    const LRESULT answer = pass_on();
    const auto [pos, size] = position_text(hwnd, lparam);
    if (is_resize_hit(answer) && detail::is_maximized(hwnd) &&
        detail::trace_allow(hwnd, "top_resize_hit_when_max", 400)) {
      detail::nav_log("top_nchittest_resize ret=" + std::to_string(answer) + " pos=" + pos + " winWH=" + size);
    }
    if (detail::trace_allow(hwnd, "nchittest_passthrough", 160)) {
      detail::trace("WM_NCHITTEST passthrough ret=" + std::to_string(answer) + " pos=" + pos + " winWH=" + size +
                    " custom=" + flag(custom));
    }
    return answer;
  }
  if (msg == WM_SETCURSOR) {
    // For WM_SETCURSOR the low word of lparam holds the hit-test code.
    if (is_resize_hit(lparam & 0xFFFF) && detail::is_maximized(hwnd) &&
        detail::trace_allow(hwnd, "setcursor_resize_when_max", 400)) {
      detail::nav_log("setcursor_resize hit=" + std::to_string(lparam & 0xFFFF) + " wp=" + std::to_string(wparam) +
                      " lp=" + std::to_string(lparam));
    }
    return pass_on();
  }
  if (msg == WM_NCLBUTTONDBLCLK && static_cast<LRESULT>(wparam) == HTCAPTION)
    return caption_double_click(*record, hwnd);
  if (msg == WM_SIZE) {
    if (detail::dbg_allow(hwnd, "wmsize", 40)) {
      detail::dbg_print("WM_SIZE wp=" + std::to_string(wparam) + " lp=" + std::to_string(lparam) +
                        " rect=" + rect_text(detail::get_rect(hwnd)));
    }
    // Page notifications and snapping leave the UI thread, which must never wait on the page.
    detail::start_for_window("maximised state notice", record->window,
                             [hwnd](Window& win) { detail::notify_js(win, hwnd); });
    return pass_on();
  }
  if (msg == WM_EXITSIZEMOVE) {
    if (detail::dbg_allow(hwnd, "exit_size_move", 40)) {
      detail::dbg_print("WM_EXITSIZEMOVE rect_before=" + rect_text(detail::get_rect(hwnd)) +
                        " emulate_snap=" + flag(record->emulate_snap));
    }
    if (record->emulate_snap) {
      detail::start_for_window("snap at the end of a move", record->window,
                               [hwnd](Window& win) { detail::apply_snap_from_rect(win, hwnd); });
    }
    return pass_on();
  }
  return pass_on();
}

namespace detail {

bool apply_snap_from_rect(Window& win, HWND hwnd) {
  // A press on the caption of a maximised window is a move that ends where it began: maximising
  // again would record the work area as the place to restore to.
  if (IsZoomed(hwnd) || manual_max_active(hwnd)) return false;
  const auto work = get_monitor_work_area(hwnd);
  if (!work) return false;
  const auto rect = detail::get_rect(hwnd);
  if (!rect) return false;
  // The top test comes first, so a window touching both the top and a side maximises. With work
  // top 0, any top at 14 or above it does.
  if (rect->top <= work->top + SNAP_EDGE_THRESHOLD) {
    maximize_to_work_area(hwnd);
    detail::notify_js(win, hwnd);
    return true;
  }
  const bool left = rect->left <= work->left + SNAP_EDGE_THRESHOLD;
  if (left || rect->right >= work->right - SNAP_EDGE_THRESHOLD) {
    // Taking a half, or ending away from every edge, clears any manual-maximise record.
    state::remove_manual_max(hwnd);
    const bool placed = left ? snap_left(hwnd) : snap_right(hwnd);
    detail::notify_js(win, hwnd);
    return placed;
  }
  state::remove_manual_max(hwnd);
  return false;
}

}  // namespace detail

}  // namespace ovrana::wintitle
