/*
 * Keeps an in-memory model of windows keyed by handle, plus a creation-order list, and answers
 * Win32-style queries from it. Subclasses supply the monitors, metrics, cursor, UI thread and real
 * window through the *_impl hooks. A change is written to the record under mutex_, the lock is
 * released, and only then do apply_*_impl hooks run and messages go out, because window procedures
 * call back into the manager and the mutex is not recursive. DefWindowProcW, each record's
 * starting procedure, reaches default_procedure, which turns non-client clicks into WM_SYSCOMMAND.
 * That command then leads to zoom, minimise, restore or a move or sizing loop, and geometry
 * changes end in WM_NCCALCSIZE and WM_SIZE through moved_or_sized.
 */
#include "desktop/winapi/window_manager.h"

#include "desktop/winapi/winapi.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace ovrana::winapi {

namespace {

// Packs the width into the low 16 bits and the height into the next 16, as WM_SIZE expects: 800 by
// 600 gives (600 << 16) | 800. Larger sizes keep only their low 16 bits.
LPARAM size_lparam(const RECT& r) {
  return static_cast<LPARAM>((static_cast<std::uint32_t>(rect_height(r)) & 0xFFFF) << 16 |
                             (static_cast<std::uint32_t>(rect_width(r)) & 0xFFFF));
}

bool same_size(const RECT& a, const RECT& b) {
  return rect_width(a) == rect_width(b) && rect_height(a) == rect_height(b);
}

bool same_rect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Area shared by two rectangles, computed in 64 bits so large monitors do not overflow; 0 when
// they only touch or lie apart.
long long overlap(const RECT& a, const RECT& b) {
  const long long w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const long long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance from the centre of r to the nearest point of m, or 0 when the centre lies
// inside. A window centred at (2000, 500) against a monitor spanning 0..1920 by 0..1080 gives dx
// 80 and dy 0, so 6400.
long long distance_squared(const RECT& r, const RECT& m) {
  const long long cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  const long long dx = cx < m.left ? m.left - cx : cx > m.right ? cx - m.right : 0;
  const long long dy = cy < m.top ? m.top - cy : cy > m.bottom ? cy - m.bottom : 0;
  return dx * dx + dy * dy;
}

// True for the eight edge and corner hit codes from HTLEFT through HTBOTTOMRIGHT;
// default_procedure relies on that range being contiguous.
bool is_sizing_hit(LRESULT hit) { return hit >= HTLEFT && hit <= HTBOTTOMRIGHT; }

// Handles stay unique across managers, so records kept by handle never mix windows.
std::atomic<HWND> g_next_handle{0x10010};

}  // namespace

const WindowManager::WindowRecord* WindowManager::find(HWND hwnd) const {
  const auto found = windows_.find(hwnd);
  return found == windows_.end() ? nullptr : &found->second;
}

WindowManager::WindowRecord* WindowManager::find(HWND hwnd) {
  const auto found = windows_.find(hwnd);
  return found == windows_.end() ? nullptr : &found->second;
}

HWND WindowManager::create_window(const WindowSpec& spec) {
  std::lock_guard lock(mutex_);
  // Each new window takes the next handle and advances the shared counter by 0x10, so the first
  // two windows get 0x10010 and 0x10020.
  const HWND hwnd = g_next_handle.fetch_add(0x10);
  WindowRecord record;
  record.class_name = spec.class_name;
  record.text = spec.text;
  record.style = spec.style;
  // The client area starts equal to the whole rectangle and is narrowed only once WM_NCCALCSIZE
  // runs on a later resize, zoom or frame change.
  record.rect = record.client = record.restore = spec.rect;
  // A parent handle that is not a known window is dropped, so the new window becomes top-level.
  record.parent = spec.parent && find(spec.parent) ? spec.parent : 0;
  record.proc = DefWindowProcW;
  record.host_handle = spec.host_handle;
  windows_[hwnd] = std::move(record);
  order_.push_back(hwnd);
  return hwnd;
}

// Destroys descendants before taking the lock, because descendants locks mutex_ itself. The
// window's own record and its place in order_ go last.
void WindowManager::destroy_window(HWND hwnd) {
  for (HWND child : descendants(hwnd)) destroy_window(child);
  std::lock_guard lock(mutex_);
  windows_.erase(hwnd);
  order_.erase(std::remove(order_.begin(), order_.end(), hwnd), order_.end());
}

LONG_PTR WindowManager::get_window_long(HWND hwnd, int index) const {
  std::lock_guard lock(mutex_);
  const WindowRecord* w = find(hwnd);
  if (!w) return 0;
  if (index == GWL_STYLE) return w->style;
  if (index == GWLP_WNDPROC) return reinterpret_cast<LONG_PTR>(w->proc);
  return 0;
}

// Only GWLP_WNDPROC and GWL_STYLE are stored. Any other index changes nothing and returns 0, while
// both stored indexes return the previous value.
LONG_PTR WindowManager::set_window_long(HWND hwnd, int index, LONG_PTR value) {
  LONG_PTR previous = 0;
  {
    std::lock_guard lock(mutex_);
    WindowRecord* w = find(hwnd);
    if (!w) return 0;
    if (index == GWLP_WNDPROC) {
      previous = reinterpret_cast<LONG_PTR>(w->proc);
      // A zero procedure is ignored, so the window always keeps a procedure to call, while the
      // caller still gets the current one back.
      if (value) w->proc = reinterpret_cast<WNDPROC>(value);
      return previous;
    }
    if (index != GWL_STYLE) return 0;
    previous = w->style;
    w->style = value;
  }
  // The backing hears of the new style only after the lock is released, since its hook may call
  // back into the manager.
  apply_style_impl(hwnd, value);
  return previous;
}

WNDPROC WindowManager::procedure_of(HWND hwnd) const {
  std::lock_guard lock(mutex_);
  const WindowRecord* w = find(hwnd);
  return w ? w->proc : nullptr;
}

// The procedure is looked up under the lock but called without it, so it may re-enter the manager.
// result is captured by reference, which holds because run_on_ui_thread_impl waits for the action.
// A window that is gone by then yields 0.
LRESULT WindowManager::send_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  run_on_ui_thread_impl([&] {
    if (WNDPROC proc = procedure_of(hwnd)) result = proc(hwnd, msg, wparam, lparam);
  });
  return result;
}

// Fails at once for a handle that is not a window. The values are copied into the queued action
// and the procedure is looked up again on delivery, so a window destroyed meanwhile gets nothing.
bool WindowManager::post_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (!is_window(hwnd)) return false;
  post_to_ui_thread_impl([this, hwnd, msg, wparam, lparam] {
    if (WNDPROC proc = procedure_of(hwnd)) proc(hwnd, msg, wparam, lparam);
  });
  return true;
}

bool WindowManager::set_window_pos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  RECT old_rect, new_rect;
  bool topmost_change = false, topmost = false, left_zoom = false;
  {
    std::lock_guard lock(mutex_);
    WindowRecord* w = find(hwnd);
    if (!w) return false;
    old_rect = new_rect = w->rect;
    // A move keeps the old size: x 10 and y 20 on a 300 by 200 window give (10, 20, 310, 220).
    if (!(flags & SWP_NOMOVE)) {
      new_rect.left = x;
      new_rect.top = y;
      new_rect.right = x + rect_width(old_rect);
      new_rect.bottom = y + rect_height(old_rect);
    }
    if (!(flags & SWP_NOSIZE)) {
      // Negative sizes clamp to 0, so cy -5 leaves a zero-height rectangle.
      new_rect.right = new_rect.left + std::max(0, cx);
      new_rect.bottom = new_rect.top + std::max(0, cy);
    }
    // Placing a zoomed window elsewhere takes it out of the zoomed state, so a
    // window restored by placement is not left "maximised" at its normal size.
    left_zoom = w->zoomed && !same_rect(old_rect, new_rect);
    if (left_zoom) w->zoomed = false;
    w->rect = new_rect;
    // While the window stays zoomed (its rectangle unchanged), restore keeps the normal rectangle
    // for unzoom and GetWindowPlacement.
    if (!w->zoomed) w->restore = new_rect;
    // Only HWND_TOPMOST and HWND_NOTOPMOST change the model; other insert_after handles leave the
    // topmost flag alone.
    if (!(flags & SWP_NOZORDER) && (insert_after == HWND_TOPMOST || insert_after == HWND_NOTOPMOST)) {
      topmost_change = true;
      topmost = w->topmost = insert_after == HWND_TOPMOST;
    }
  }
  if (topmost_change) apply_topmost_impl(hwnd, topmost);
  if (left_zoom) apply_zoom_impl(hwnd, false);
  // The backing is asked to move the real window only when the rectangle changed. moved_or_sized
  // still runs, so SWP_FRAMECHANGED alone recomputes the client area.
  if (!same_rect(old_rect, new_rect)) apply_rect_impl(hwnd, new_rect);
  moved_or_sized(hwnd, old_rect, new_rect, flags & SWP_FRAMECHANGED);
  return true;
}

void WindowManager::moved_or_sized(HWND hwnd, const RECT& old_rect, const RECT& new_rect, bool frame_changed) {
  const bool resized = !same_size(old_rect, new_rect);
  if (frame_changed || resized) {
    // The procedure may shrink rgrc[0] to the client area. That answer is stored as the window's
    // client rectangle, with the lock taken only after the send returns.
    NCCALCSIZE_PARAMS params;
    params.rgrc[0] = new_rect;
    params.rgrc[1] = old_rect;
    send_message(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params));
    std::lock_guard lock(mutex_);
    if (WindowRecord* w = find(hwnd)) w->client = params.rgrc[0];
  }
  if (resized) {
    // WM_SIZE carries the client size, not the window size, and says whether the window is zoomed.
    const WPARAM kind = is_zoomed(hwnd) ? SIZE_MAXIMIZED : SIZE_RESTORED;
    send_message(hwnd, WM_SIZE, kind, size_lparam(client_rect(hwnd)));
  }
}

bool WindowManager::window_rect(HWND hwnd, RECT* rect) const {
  std::lock_guard lock(mutex_);
  const WindowRecord* w = find(hwnd);
  if (!w || !rect) return false;
  *rect = w->rect;
  return true;
}

RECT WindowManager::client_rect(HWND hwnd) const {
  std::lock_guard lock(mutex_);
  const WindowRecord* w = find(hwnd);
  return w ? w->client : RECT{};
}

bool WindowManager::is_window(HWND hwnd) const {
  std::lock_guard lock(mutex_);
  return find(hwnd) != nullptr;
}

bool WindowManager::is_zoomed(HWND hwnd) const {
  std::lock_guard lock(mutex_);
  const WindowRecord* w = find(hwnd);
  return w && w->zoomed;
}

bool WindowManager::is_minimized(HWND hwnd) const {
  std::lock_guard lock(mutex_);
  const WindowRecord* w = find(hwnd);
  return w && w->minimized;
}

bool WindowManager::is_topmost(HWND hwnd) const {
  std::lock_guard lock(mutex_);
  const WindowRecord* w = find(hwnd);
  return w && w->topmost;
}

bool WindowManager::placement(HWND hwnd, WINDOWPLACEMENT* placement) const {
  std::lock_guard lock(mutex_);
  const WindowRecord* w = find(hwnd);
  // The caller must set length to sizeof(WINDOWPLACEMENT) first. While the window is zoomed, the
  // normal position comes from restore.
  if (!w || !placement || placement->length != sizeof(WINDOWPLACEMENT)) return false;
  placement->showCmd = w->minimized ? SW_SHOWMINIMIZED : w->zoomed ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  placement->rcNormalPosition = w->zoomed ? w->restore : w->rect;
  return true;
}

// Returns the visibility before the command, even for commands the switch ignores. Maximise,
// restore and minimise leave the visible flag as it is.
bool WindowManager::show_window(HWND hwnd, int cmd) {
  bool was_visible = false;
  {
    std::lock_guard lock(mutex_);
    WindowRecord* w = find(hwnd);
    if (!w) return false;
    was_visible = w->visible;
  }
  switch (cmd) {
    case SW_SHOWMAXIMIZED: zoom(hwnd); break;
    case SW_RESTORE: restore(hwnd); break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED: minimize(hwnd, true); break;
    case SW_HIDE:
    case SW_SHOW:
    case SW_SHOWNORMAL: {
      const bool visible = cmd != SW_HIDE;
      {
        std::lock_guard lock(mutex_);
        if (WindowRecord* w = find(hwnd)) w->visible = visible;
      }
      apply_visible_impl(hwnd, visible);
      // SW_SHOWNORMAL also brings a zoomed window back to its normal rectangle.
      if (cmd == SW_SHOWNORMAL) unzoom(hwnd);
      break;
    }
    default: break;
  }
  return was_visible;
}

// Monitor handles are 1-based indexes into monitors_impl. The monitor with the largest overlap
// wins, and the first one wins a tie. With no overlap, MONITOR_DEFAULTTONULL gives 0,
// MONITOR_DEFAULTTOPRIMARY gives the first monitor, and any other flags give the monitor nearest
// the window's centre.
HMONITOR WindowManager::monitor_from_window(HWND hwnd, DWORD flags) const {
  RECT rect;
  if (!window_rect(hwnd, &rect)) return 0;
  const std::vector<Monitor> monitors = monitors_impl();
  if (monitors.empty()) return 0;
  std::size_t best = 0;
  long long best_overlap = -1;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const long long o = overlap(rect, monitors[i].monitor);
    if (o > best_overlap) best_overlap = o, best = i;
  }
  if (best_overlap <= 0) {
    if (flags == MONITOR_DEFAULTTONULL) return 0;
    if (flags == MONITOR_DEFAULTTOPRIMARY) return 1;
    long long nearest = -1;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
      const long long d = distance_squared(rect, monitors[i].monitor);
      if (nearest < 0 || d < nearest) nearest = d, best = i;
    }
  }
  return static_cast<HMONITOR>(best + 1);
}

bool WindowManager::monitor_info(HMONITOR monitor, MONITORINFO* info) const {
  if (!info || info->cbSize != sizeof(MONITORINFO)) return false;
  const std::vector<Monitor> monitors = monitors_impl();
  // Handle 0 and handles past the end of the current list fail, as does a cbSize the caller did
  // not set; the first monitor is marked primary through dwFlags.
  if (monitor == 0 || monitor > monitors.size()) return false;
  info->rcMonitor = monitors[monitor - 1].monitor;
  info->rcWork = monitors[monitor - 1].work;
  info->dwFlags = monitor == 1 ? 1 : 0;
  return true;
}

int WindowManager::system_metric(int index) const { return metric_impl(index); }

// GA_PARENT gives the direct parent, or 0 for a top-level window. Any other flags walk the parent
// chain upward and return the highest handle reached, which is the window itself when it has no
// parent.
HWND WindowManager::ancestor(HWND hwnd, UINT flags) const {
  std::lock_guard lock(mutex_);
  const WindowRecord* w = find(hwnd);
  if (!w) return 0;
  if (flags == GA_PARENT) return w->parent;
  HWND root = hwnd;
  while (w && w->parent) {
    root = w->parent;
    w = find(root);
  }
  return root;
}

std::optional<std::string> WindowManager::class_name(HWND hwnd) const {
  std::lock_guard lock(mutex_);
  const WindowRecord* w = find(hwnd);
  if (!w) return std::nullopt;
  return w->class_name;
}

std::optional<std::string> WindowManager::window_text(HWND hwnd) const {
  std::lock_guard lock(mutex_);
  const WindowRecord* w = find(hwnd);
  if (!w) return std::nullopt;
  return w->text;
}

void WindowManager::set_window_text(HWND hwnd, const std::string& text) {
  std::lock_guard lock(mutex_);
  if (WindowRecord* w = find(hwnd)) w->text = text;
}

void WindowManager::set_host_handle(HWND hwnd, std::uintptr_t host_handle) {
  std::lock_guard lock(mutex_);
  if (WindowRecord* w = find(hwnd)) w->host_handle = host_handle;
}

// Walks order_, so the oldest matching top-level window wins; child windows are never returned.
HWND WindowManager::find_window(const char* class_name, const char* title) const {
  std::lock_guard lock(mutex_);
  for (HWND hwnd : order_) {
    const WindowRecord* w = find(hwnd);
    if (w->parent) continue;
    if (class_name && w->class_name != class_name) continue;
    if (title && w->text != title) continue;
    return hwnd;
  }
  return 0;
}

std::vector<HWND> WindowManager::top_level_windows() const {
  std::lock_guard lock(mutex_);
  std::vector<HWND> result;
  for (HWND hwnd : order_) {
    if (!find(hwnd)->parent) result.push_back(hwnd);
  }
  return result;
}

// Breadth-first: each window's children are listed in creation order before any grandchildren, and
// parent itself is not included. Each pending window rescans all of order_.
std::vector<HWND> WindowManager::descendants(HWND parent) const {
  std::lock_guard lock(mutex_);
  std::vector<HWND> result;
  std::vector<HWND> pending{parent};
  while (!pending.empty()) {
    const HWND current = pending.front();
    pending.erase(pending.begin());
    for (HWND hwnd : order_) {
      if (find(hwnd)->parent == current) {
        result.push_back(hwnd);
        pending.push_back(hwnd);
      }
    }
  }
  return result;
}

bool WindowManager::set_foreground(HWND hwnd) {
  if (!is_window(hwnd)) return false;
  activate_impl(hwnd);
  return true;
}

// Stores a byte copy of the value, replacing any earlier value for the same attribute; the manager
// does not interpret it. A null value or a zero size is refused.
bool WindowManager::set_dwm_attribute(HWND hwnd, DWORD attribute, const void* value, DWORD size) {
  std::lock_guard lock(mutex_);
  WindowRecord* w = find(hwnd);
  if (!w || !value || size == 0) return false;
  const auto* bytes = static_cast<const unsigned char*>(value);
  w->dwm[attribute].assign(bytes, bytes + size);
  return true;
}

std::optional<std::vector<unsigned char>> WindowManager::dwm_attribute(HWND hwnd, DWORD attribute) const {
  std::lock_guard lock(mutex_);
  const WindowRecord* w = find(hwnd);
  if (!w) return std::nullopt;
  const auto found = w->dwm.find(attribute);
  if (found == w->dwm.end()) return std::nullopt;
  return found->second;
}

// Host handle 0 means none and never matches. Otherwise the first window in creation order that
// carries the handle is returned.
HWND WindowManager::from_host_handle(std::uintptr_t host_handle) const {
  if (!host_handle) return 0;
  std::lock_guard lock(mutex_);
  for (HWND hwnd : order_) {
    if (find(hwnd)->host_handle == host_handle) return hwnd;
  }
  return 0;
}

LRESULT WindowManager::default_procedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_NCHITTEST: return default_hit_test(hwnd, lparam);
    // Only the form with wparam TRUE and a parameter block is handled. A resizable window loses
    // frame plus padded border on each side, and a captioned one loses the caption height at the
    // top: with frame 4, padding 4 and caption 23, (0, 0, 800, 600) becomes (8, 31, 792, 592).
    case WM_NCCALCSIZE: {
      if (!wparam || !lparam) return 0;
      auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
      const LONG_PTR style = get_window_long(hwnd, GWL_STYLE);
      RECT& r = params->rgrc[0];
      if (style & WS_THICKFRAME) {
        const int fx = metric_impl(SM_CXFRAME) + metric_impl(SM_CXPADDEDBORDER);
        const int fy = metric_impl(SM_CYFRAME) + metric_impl(SM_CXPADDEDBORDER);
        r.left += fx, r.right -= fx, r.top += fy, r.bottom -= fy;
      }
      if ((style & WS_CAPTION) == WS_CAPTION) r.top += metric_impl(SM_CYCAPTION);
      return 0;
    }
    case WM_NCLBUTTONDOWN:
      // A caption press goes through WM_SYSCOMMAND rather than straight into the loop, so the
      // window's procedure can intercept the move.
      if (static_cast<LRESULT>(wparam) == HTCAPTION) {
        send_message(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lparam);
      } else if (is_sizing_hit(static_cast<LRESULT>(wparam))) {
        // The hit codes from HTLEFT to HTBOTTOMRIGHT run in the same order as WMSZ_LEFT to
        // WMSZ_BOTTOMRIGHT, so HTBOTTOMRIGHT becomes WMSZ_BOTTOMRIGHT. The edge rides in the low
        // four bits, which system_command reads back.
        send_message(hwnd, WM_SYSCOMMAND, SC_SIZE | (wparam - HTLEFT + WMSZ_LEFT), lparam);
      }
      return 0;
    case WM_NCLBUTTONDBLCLK:
      // Double-clicking the caption toggles zoom only when the style has a maximise box.
      if (static_cast<LRESULT>(wparam) == HTCAPTION && (get_window_long(hwnd, GWL_STYLE) & WS_MAXIMIZEBOX)) {
        send_message(hwnd, WM_SYSCOMMAND, is_zoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lparam);
      }
      return 0;
    case WM_SYSCOMMAND: system_command(hwnd, wparam); return 0;
    default: return 0;
  }
}

LRESULT WindowManager::default_hit_test(HWND hwnd, LPARAM lparam) const {
  RECT r;
  if (!window_rect(hwnd, &r)) return HTNOWHERE;
  // lparam holds screen coordinates as signed 16-bit halves, so points left of or above the origin
  // stay negative.
  const LONG x = static_cast<std::int16_t>(lparam & 0xFFFF), y = static_cast<std::int16_t>((lparam >> 16) & 0xFFFF);
  if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return HTNOWHERE;
  const LONG_PTR style = get_window_long(hwnd, GWL_STYLE);
  const int fx = metric_impl(SM_CXFRAME) + metric_impl(SM_CXPADDEDBORDER);
  const int fy = metric_impl(SM_CYFRAME) + metric_impl(SM_CXPADDEDBORDER);
  // Resize borders exist only for thick-framed windows that are not zoomed. Corners are checked
  // before edges, so a point inside both bands counts as a corner.
  if ((style & WS_THICKFRAME) && !is_zoomed(hwnd)) {
    const bool left = x < r.left + fx, right = x >= r.right - fx, top = y < r.top + fy, bottom = y >= r.bottom - fy;
    if (top && left) return HTTOPLEFT;
    if (top && right) return HTTOPRIGHT;
    if (bottom && left) return HTBOTTOMLEFT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
  }
  // The caption band starts at the window's top edge and spans the frame thickness plus the
  // caption height.
  if ((style & WS_CAPTION) == WS_CAPTION && y < r.top + fy + metric_impl(SM_CYCAPTION)) return HTCAPTION;
  return HTCLIENT;
}

void WindowManager::system_command(HWND hwnd, WPARAM command) {
  // The low four bits are masked off to find the command and kept separately as the sizing edge
  // for SC_SIZE.
  switch (command & 0xFFF0) {
    case SC_MINIMIZE: minimize(hwnd, true); break;
    case SC_MAXIMIZE: zoom(hwnd); break;
    case SC_RESTORE: restore(hwnd); break;
    case SC_MOVE: run_loop(hwnd, true, 0); break;
    case SC_SIZE: run_loop(hwnd, false, command & 0xF); break;
    default: break;
  }
}

void WindowManager::run_loop(HWND hwnd, bool moving, WPARAM wmsz) {
  // Zoomed windows and edges outside WMSZ_LEFT..WMSZ_BOTTOMRIGHT start no loop. WM_ENTERSIZEMOVE
  // is sent before the backing's loop runs.
  if (!is_window(hwnd) || is_zoomed(hwnd) || (!moving && (wmsz < WMSZ_LEFT || wmsz > WMSZ_BOTTOMRIGHT))) return;
  send_message(hwnd, WM_ENTERSIZEMOVE, 0, 0);
  const bool ended = moving ? move_loop_impl(hwnd) : size_loop_impl(hwnd, wmsz);
  if (ended) end_size_move(hwnd);
}

void WindowManager::end_size_move(HWND hwnd) { send_message(hwnd, WM_EXITSIZEMOVE, 0, 0); }

void WindowManager::place_during_loop(HWND hwnd, const RECT& rect) {
  set_window_pos(hwnd, 0, rect.left, rect.top, rect_width(rect), rect_height(rect), SWP_NOZORDER | SWP_NOACTIVATE);
}

// Moves only the edges named by wmsz and keeps at least one pixel: dragging the left edge of (100,
// 0, 300, 200) by dx 250 stops it at 299 rather than 350.
RECT WindowManager::sized_rect(const RECT& start, WPARAM wmsz, LONG dx, LONG dy) const {
  RECT r = start;
  const bool left = wmsz == WMSZ_LEFT || wmsz == WMSZ_TOPLEFT || wmsz == WMSZ_BOTTOMLEFT;
  const bool right = wmsz == WMSZ_RIGHT || wmsz == WMSZ_TOPRIGHT || wmsz == WMSZ_BOTTOMRIGHT;
  const bool top = wmsz == WMSZ_TOP || wmsz == WMSZ_TOPLEFT || wmsz == WMSZ_TOPRIGHT;
  const bool bottom = wmsz == WMSZ_BOTTOM || wmsz == WMSZ_BOTTOMLEFT || wmsz == WMSZ_BOTTOMRIGHT;
  if (left) r.left = std::min(start.left + dx, start.right - 1);
  if (right) r.right = std::max(start.right + dx, start.left + 1);
  if (top) r.top = std::min(start.top + dy, start.bottom - 1);
  if (bottom) r.bottom = std::max(start.bottom + dy, start.top + 1);
  return r;
}

void WindowManager::zoom(HWND hwnd) {
  if (!is_window(hwnd) || is_zoomed(hwnd)) return;
  MONITORINFO info;
  info.cbSize = sizeof(info);
  if (!monitor_info(monitor_from_window(hwnd, MONITOR_DEFAULTTONEAREST), &info)) {
    // Without monitor information the screen metrics stand for the monitor.
    info.rcMonitor = info.rcWork = RECT{0, 0, metric_impl(SM_CXSCREEN), metric_impl(SM_CYSCREEN)};
  }
  MINMAXINFO limits;
  // MINMAXINFO starts as the work area relative to its monitor, and the procedure may change it
  // during WM_GETMINMAXINFO. A 1920 by 1080 monitor at the origin with a work area ending at 1040
  // gives position (0, 0), size 1920 by 1040 and a target of (0, 0, 1920, 1040).
  limits.ptMaxPosition = {info.rcWork.left - info.rcMonitor.left, info.rcWork.top - info.rcMonitor.top};
  limits.ptMaxSize = {rect_width(info.rcWork), rect_height(info.rcWork)};
  send_message(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  const RECT target{info.rcMonitor.left + limits.ptMaxPosition.x, info.rcMonitor.top + limits.ptMaxPosition.y,
                    info.rcMonitor.left + limits.ptMaxPosition.x + limits.ptMaxSize.x,
                    info.rcMonitor.top + limits.ptMaxPosition.y + limits.ptMaxSize.y};
  RECT old_rect;
  {
    std::lock_guard lock(mutex_);
    WindowRecord* w = find(hwnd);
    if (!w) return;
    old_rect = w->rect;
    // The current rectangle is saved as restore before it is replaced, so unzoom can return to it.
    w->restore = w->rect;
    w->zoomed = true;
    w->rect = target;
  }
  apply_zoom_impl(hwnd, true);
  // frame_changed is true, so WM_NCCALCSIZE runs even when the zoomed rectangle keeps the same
  // size.
  moved_or_sized(hwnd, old_rect, target, true);
}

void WindowManager::unzoom(HWND hwnd) {
  RECT old_rect, target;
  {
    std::lock_guard lock(mutex_);
    WindowRecord* w = find(hwnd);
    if (!w || !w->zoomed) return;
    old_rect = w->rect;
    target = w->restore;
    w->zoomed = false;
    w->rect = target;
  }
  apply_zoom_impl(hwnd, false);
  moved_or_sized(hwnd, old_rect, target, true);
}

void WindowManager::restore(HWND hwnd) {
  if (is_minimized(hwnd))
    minimize(hwnd, false);
  else
    unzoom(hwnd);
}

// Only the flag changes, not the rectangle, and asking for the state the window already has sends
// nothing. WM_SIZE reports the client size with the kind that matches the new state.
void WindowManager::minimize(HWND hwnd, bool minimized) {
  {
    std::lock_guard lock(mutex_);
    WindowRecord* w = find(hwnd);
    if (!w || w->minimized == minimized) return;
    w->minimized = minimized;
  }
  apply_minimize_impl(hwnd, minimized);
  send_message(hwnd, WM_SIZE,
               minimized         ? SIZE_MINIMIZED
               : is_zoomed(hwnd) ? SIZE_MAXIMIZED
                                 : SIZE_RESTORED,
               size_lparam(client_rect(hwnd)));
}

// Called by the backing after the real window has moved, so no apply_rect_impl follows. The client
// area is recomputed only when the size changed.
void WindowManager::window_geometry_changed(HWND hwnd, const RECT& rect) {
  RECT old_rect;
  {
    std::lock_guard lock(mutex_);
    WindowRecord* w = find(hwnd);
    if (!w) return;
    old_rect = w->rect;
    w->rect = rect;
    if (!w->zoomed) w->restore = rect;
  }
  moved_or_sized(hwnd, old_rect, rect, false);
}

// Records a state the real window already has, so no apply hook is called and the rectangle is not
// touched.
void WindowManager::window_zoom_changed(HWND hwnd, bool zoomed, bool minimized) {
  {
    std::lock_guard lock(mutex_);
    WindowRecord* w = find(hwnd);
    if (!w) return;
    w->zoomed = zoomed;
    w->minimized = minimized;
  }
  // Sent even when the model had already changed: the real state arrives later
  // than the request, and the window's procedure tells the page from WM_SIZE.
  send_message(hwnd, WM_SIZE,
               minimized ? SIZE_MINIMIZED
               : zoomed  ? SIZE_MAXIMIZED
                         : SIZE_RESTORED,
               size_lparam(client_rect(hwnd)));
}

}  // namespace ovrana::winapi
