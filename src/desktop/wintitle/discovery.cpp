/*
 * Finds the top-level window behind a host window and holds the placement logic the chrome shares.
 * resolve reuses the handle cached under the window's uid, else find_hwnd tries the host form's
 * handle, then an exact title match, then an enumeration of top-level windows, climbing to the
 * root each time. Manual maximise stores the box before maximising and the work-area box through
 * state, and is_maximized, restore and snapping read and clear that record. notify_js posts the
 * maximised state to the page in ticket order, and syscommand_on_ui_thread sends system commands
 * on the form's thread when it can.
 */
#include "desktop/wintitle/discovery.h"

#include "desktop/winapi/winapi.h"
#include "desktop/wintitle/diagnostics.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <typeinfo>

namespace ovrana::wintitle {

using namespace winapi;

namespace {

// Converts edges to (x, y, width, height): a rect of 10,20,110,70 gives {10,20,100,50}, the order
// set_window_rect takes.
Box box_of(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

// The layer's handle of a host object, given the host's handle of it.
std::optional<HWND> get_int_handle(std::uintptr_t host_handle) {
  if (!host_handle) return std::nullopt;
  const HWND hwnd = WindowFromHostHandle(host_handle);
  if (!hwnd) return std::nullopt;
  return hwnd;
}

std::optional<HWND> host_form_hwnd(Window& win) { return get_int_handle(win.form().handle()); }

std::optional<HWND> get_root_hwnd(std::optional<HWND> hwnd) {
  if (!hwnd) return std::nullopt;
  const HWND root = GetAncestor(*hwnd, GA_ROOT);
  // When GetAncestor returns null, the given handle is kept as its own root instead of failing.
  return root ? root : *hwnd;
}

// On the form's UI thread, waiting for it; false when the form did not run it.
bool on_form_thread(window_host::HostForm& form, const std::function<void()>& action) {
  if (form.invoke_required()) return form.invoke(action);
  action();
  return true;
}

struct TitleSearch {
  std::string title;
  std::vector<HWND> found;
};

BOOL collect_titled(HWND hwnd, LPARAM lparam) {
  auto* search = reinterpret_cast<TitleSearch*>(lparam);
  char text[512];
  const int n = GetWindowTextW(hwnd, text, static_cast<int>(sizeof text));
  // A negative count is clamped to zero, so a failed read compares as an empty title. Only exact
  // matches are collected, and returning TRUE keeps the enumeration going through every window.
  if (std::string(text, static_cast<std::size_t>(std::max(0, n))) == search->title) search->found.push_back(hwnd);
  return TRUE;
}

BOOL collect_child(HWND hwnd, LPARAM lparam) {
  reinterpret_cast<std::vector<HWND>*>(lparam)->push_back(hwnd);
  return TRUE;
}

std::string milliseconds_since(std::chrono::steady_clock::time_point start) {
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", ms);
  return text;
}

std::string command_hex(WPARAM command) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(command));
  return text;
}

bool snap_half(HWND hwnd, bool left_half) {
  auto work = detail::get_monitor_work_area(hwnd);
  if (!work) return false;
  // Width is half the work area but at least MIN_HALF_WIDTH, and height is the full work area but
  // at least MIN_HALF_HEIGHT. A 1920x1040 work area gives 960x1040, and on a 600-wide work area
  // both halves are 320 wide and overlap by 40.
  const long width = std::max(MIN_HALF_WIDTH, static_cast<long>(rect_width(*work)) / 2);
  const long height = std::max(MIN_HALF_HEIGHT, static_cast<long>(rect_height(*work)));
  const long left = left_half ? work->left : work->right - width;
  return detail::set_window_rect(hwnd, left, work->top, width, height);
}

// Notifications run on many threads; one that read the state earlier must not be posted after one
// that read it later, or the page keeps a stale maximise glyph. Tickets are drawn before the read.
class NotifyOrder {
 public:
  // Tickets rise strictly and are drawn without the lock, so only posting is serialised.
  std::uint64_t draw() { return ++next_; }

  // Posts unless a later reading was posted already; posting only queues, so holding the lock is safe.
  void post_if_latest(HWND hwnd, std::uint64_t ticket, const std::function<void()>& post) {
    std::lock_guard lock(mutex_);
    std::uint64_t& latest = latest_posted_[hwnd];
    // The map starts each window at 0, so the first reading for a window always posts. Entries are
    // never removed.
    if (ticket < latest) return;
    latest = ticket;
    post();
  }

 private:
  std::atomic<std::uint64_t> next_{0};
  std::mutex mutex_;
  std::map<HWND, std::uint64_t> latest_posted_;
};

// Never destroyed: a notification thread may still post while the process exits.
NotifyOrder& notify_order() {
  static auto* const order = new NotifyOrder;
  return *order;
}

}  // namespace

bool is_resize_hit(LRESULT hit) { return hit >= HTLEFT && hit <= HTBOTTOMRIGHT; }

LPARAM cursor_lparam() {
  POINT p;
  if (!GetCursorPos(&p)) return 0;
  // Packs y into the high 16 bits and x into the low 16 bits, keeping negative coordinates as
  // two's-complement halves that signed_lo and signed_hi read back. For example, x = -5 is stored
  // as 0xFFFB.
  return static_cast<LPARAM>((static_cast<std::uint32_t>(p.y) & 0xFFFF) << 16 |
                             (static_cast<std::uint32_t>(p.x) & 0xFFFF));
}

void frame_changed(HWND hwnd) {
  SetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

namespace detail {

std::optional<HWND> resolve(Window& win) {
  // A cached handle is reused only while IsWindow accepts it. Otherwise a fresh search replaces
  // the cache, and a failed search caches nothing.
  if (auto cached = state::cached_hwnd(win.uid()); cached && IsWindow(*cached)) return cached;
  auto found = find_hwnd(win);
  if (found) state::cache_hwnd(win.uid(), *found);
  return found;
}

std::optional<HWND> find_hwnd(Window& win) {
  // The form's handle takes precedence. Without it, FindWindowW by exact title is tried before the
  // full enumeration, which takes the first match.
  if (auto form = host_form_hwnd(win)) return get_root_hwnd(form);
  const std::string title = win.title();
  if (HWND hwnd = FindWindowW(nullptr, title.c_str())) return get_root_hwnd(hwnd);
  TitleSearch search{title, {}};
  EnumWindows(collect_titled, reinterpret_cast<LPARAM>(&search));
  if (!search.found.empty()) return get_root_hwnd(search.found.front());
  return std::nullopt;
}

std::string hwnd_class(std::optional<HWND> hwnd) {
  if (!hwnd) return "";
  char name[256];
  const int n = GetClassNameW(*hwnd, name, 255);
  return n > 0 ? std::string(name, static_cast<std::size_t>(n)) : "";
}

std::vector<HWND> enum_child_hwnds(HWND parent) {
  std::vector<HWND> children;
  // A failed enumeration discards any handles already collected.
  if (!EnumChildWindows(parent, collect_child, reinterpret_cast<LPARAM>(&children))) return {};
  return children;
}

bool looks_like_webview_child(HWND hwnd) { return !hwnd_class(hwnd).empty(); }

std::vector<HWND> dump_form_handles(Window& win) {
  auto form = host_form_hwnd(win);
  if (!form) {
    trace("dump handles: form not found");
    return {};
  }
  std::vector<HWND> handles{*form};
  trace("FORM hwnd=" + hex(*form) + " class=" + hwnd_class(form));
  auto& container = win.browser_container();
  trace(std::string("BROWSER type=") + typeid(container).name());
  if (auto browser = get_int_handle(container.handle())) {
    handles.push_back(*browser);
    trace("BROWSER hwnd=" + hex(*browser) + " class=" + hwnd_class(browser));
  }
  auto& view = win.web_view();
  trace(std::string("WEBVIEW type=") + typeid(view).name());
  if (auto webview = get_int_handle(view.handle())) {
    handles.push_back(*webview);
    trace("WEBVIEW hwnd=" + hex(*webview) + " class=" + hwnd_class(webview));
  }
  return handles;
}

bool invoke_on_form(Window& win, const std::function<void()>& action) {
  return win.form().handle() != 0 && on_form_thread(win.form(), action);
}

std::optional<RECT> get_rect(HWND hwnd) {
  RECT rect;
  if (!GetWindowRect(hwnd, &rect)) return std::nullopt;
  return rect;
}

// Casting through unsigned and then signed 16 bits restores the sign: 0xFFFB gives -5.
int signed_lo(LPARAM value) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF)); }

int signed_hi(LPARAM value) { return static_cast<std::int16_t>(static_cast<std::uint16_t>((value >> 16) & 0xFFFF)); }

std::optional<MONITORINFO> get_monitor_info(HWND hwnd) {
  const HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
  if (!monitor) return std::nullopt;
  MONITORINFO info;
  info.cbSize = sizeof(MONITORINFO);
  if (!GetMonitorInfoW(monitor, &info)) return std::nullopt;
  return info;
}

std::optional<RECT> get_monitor_work_area(HWND hwnd) {
  auto info = get_monitor_info(hwnd);
  if (!info) return std::nullopt;
  return info->rcWork;
}

bool set_window_rect(HWND hwnd, long left, long top, long width, long height) {
  return SetWindowPos(hwnd, 0, static_cast<int>(left), static_cast<int>(top), static_cast<int>(width),
                      static_cast<int>(height), SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
}

bool is_maximized(HWND hwnd) {
  if (IsZoomed(hwnd)) return true;
  WINDOWPLACEMENT placement;
  placement.length = sizeof(WINDOWPLACEMENT);
  // Three sources count as maximised, tried in turn: the zoomed flag, the placement's show
  // command, and then the manual record.
  if (GetWindowPlacement(hwnd, &placement) && placement.showCmd == static_cast<UINT>(SW_SHOWMAXIMIZED)) return true;
  return manual_max_active(hwnd);
}

bool manual_max_active(HWND hwnd) {
  auto record = state::manual_max(hwnd);
  if (!record) return false;
  auto rect = get_rect(hwnd);
  if (rect) {
    const Box now = box_of(*rect);
    bool close = true;
    // Every edge and size must lie within 2 pixels of the recorded work-area box. A window moved
    // or resized by more loses its record, so a later restore has nothing to return to.
    for (std::size_t i = 0; i < now.size(); ++i) close = close && std::labs(now[i] - record->work[i]) <= 2;
    if (close) return true;
  }
  state::remove_manual_max(hwnd);
  return false;
}

bool maximize_to_work_area(HWND hwnd) {
  auto work = get_monitor_work_area(hwnd);
  // Without a work area the system maximise is used and no record is written.
  if (!work) return ShowWindow(hwnd, SW_SHOWMAXIMIZED) != FALSE;
  auto rect = get_rect(hwnd);
  if (!rect) return false;
  const Box target = box_of(*work);
  // The current box is saved as the restore target before the move, so restore_from_manual_max can
  // put the window back.
  state::set_manual_max(hwnd, {box_of(*rect), target});
  return set_window_rect(hwnd, target[0], target[1], target[2], target[3]);
}

bool restore_from_manual_max(HWND hwnd) {
  auto record = state::manual_max(hwnd);
  if (!record) return false;
  // The record is dropped before placing, so even a failed SetWindowPos leaves the window not
  // counted as manually maximised.
  state::remove_manual_max(hwnd);
  const Box& r = record->restore;
  return set_window_rect(hwnd, r[0], r[1], r[2], r[3]);
}

bool snap_left(HWND hwnd) { return snap_half(hwnd, true); }
bool snap_right(HWND hwnd) { return snap_half(hwnd, false); }

void notify_js(Window& win, HWND hwnd) {
  const std::uint64_t ticket = notify_order().draw();
  // The ticket is drawn before the read, so a later reading always holds a larger ticket and an
  // older reading that arrives late is dropped.
  const bool maximized = is_maximized(hwnd);
  if (dbg_allow(hwnd, "notify_js", 20)) {
    dbg_print(std::string("notify_js max=") + flag(maximized) + " rect=" + rect_text(get_rect(hwnd)));
  }
  const std::string value = maximized ? "true" : "false";
  // The lambda captures by reference. That holds because post_if_latest calls it synchronously,
  // while value and win are still alive.
  notify_order().post_if_latest(hwnd, ticket, [&] {
    win.post_script("if (typeof window._ocTitlebarSetMaximized === 'function') window._ocTitlebarSetMaximized(" +
                    value + ");");
  });
}

bool syscommand_on_ui_thread(Window& win, WPARAM command) {
  auto hwnd = resolve(win);
  if (!hwnd) return false;
  const LPARAM lparam = cursor_lparam();
  const auto start = std::chrono::steady_clock::now();
  const auto send = [&] {
    SetForegroundWindow(*hwnd);
    SendMessageW(*hwnd, WM_SYSCOMMAND, command, lparam);
  };
  // Sends on the form's thread and waits for it; took= logs how long the handling lasted.
  if (host_form_hwnd(win) && on_form_thread(win.form(), send)) {
    cmd_log("syscommand ui-thread cmd=" + command_hex(command) + " took=" + milliseconds_since(start) + "ms");
    return true;
  }
  // Without a form, or when the form did not run the action, the command is sent from the calling
  // thread.
  SetForegroundWindow(*hwnd);
  if (IsWindow(*hwnd)) {
    SendMessageW(*hwnd, WM_SYSCOMMAND, command, lparam);
    cmd_log("syscommand fallback cmd=" + command_hex(command) + " took=" + milliseconds_since(start) + "ms");
    return true;
  }
  return PostMessageW(*hwnd, WM_SYSCOMMAND, command, lparam) != FALSE;
}

bool emulate_snap_enabled(HWND hwnd) {
  auto record = state::install_record(hwnd);
  // A window without an install record counts as emulating snap.
  return !record || record->emulate_snap;
}

bool custom_chrome_enabled(HWND hwnd) { return state::custom_chrome(hwnd); }

}  // namespace detail
}  // namespace ovrana::wintitle
