/*
 * Exposes Win32-named free functions that each fetch the current WindowManager from a process-wide
 * slot and forward to it. A missing manager becomes the platform's failure value (0, FALSE or
 * E_INVALIDARG). Each call takes its own shared_ptr copy, so a manager replaced by
 * set_window_manager stays alive until the calls already using it return. String results pass
 * through copy_text, which truncates into the caller's buffer. The enumeration calls take a list
 * of handles from the manager before calling back.
 */
#include "desktop/winapi/winapi.h"

#include "desktop/winapi/window_manager.h"
#include "platform/shared_slot.h"

#include <algorithm>
#include <cstring>

namespace ovrana::winapi {

namespace {

// Never destroyed: window threads may still ask for the manager while the process exits.
SharedSlot<WindowManager>& g_manager = *new SharedSlot<WindowManager>;

// Returns 0 and leaves the buffer untouched when there is no text (the handle is not a window), no
// buffer or no room. Otherwise it keeps one byte for the terminator: "Hello" with max_count 4
// copies "Hel", writes a zero at index 3 and returns 3, while max_count 1 writes only the zero and
// returns 0.
int copy_text(const std::optional<std::string>& text, char* buffer, int max_count) {
  if (!text || !buffer || max_count <= 0) return 0;
  const int n = static_cast<int>(std::min<std::size_t>(text->size(), static_cast<std::size_t>(max_count - 1)));
  std::memcpy(buffer, text->data(), static_cast<std::size_t>(n));
  buffer[n] = '\0';
  return n;
}

}  // namespace

void set_window_manager(std::shared_ptr<WindowManager> manager) { g_manager.set(std::move(manager)); }

std::shared_ptr<WindowManager> window_manager() { return g_manager.get(); }

HWND mirror_host_window(const std::shared_ptr<window_host::Window>& window) {
  auto m = window_manager();
  return m ? m->mirror_host_window(window) : 0;
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  auto m = window_manager();
  return m ? m->get_window_long(hwnd, index) : 0;
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  auto m = window_manager();
  return m ? m->set_window_long(hwnd, index, value) : 0;
}

// Calls the procedure directly on the caller's thread, without going through the manager or its UI
// thread; a null procedure gives 0.
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return proc ? proc(hwnd, msg, wparam, lparam) : 0;
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto m = window_manager();
  return m ? m->default_procedure(hwnd, msg, wparam, lparam) : 0;
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto m = window_manager();
  return m ? m->send_message(hwnd, msg, wparam, lparam) : 0;
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto m = window_manager();
  return m && m->post_message(hwnd, msg, wparam, lparam) ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  auto m = window_manager();
  return m && m->set_window_pos(hwnd, insert_after, x, y, cx, cy, flags) ? TRUE : FALSE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  auto m = window_manager();
  return m && m->window_rect(hwnd, rect) ? TRUE : FALSE;
}

BOOL IsWindow(HWND hwnd) {
  auto m = window_manager();
  return m && m->is_window(hwnd) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
  auto m = window_manager();
  return m && m->is_zoomed(hwnd) ? TRUE : FALSE;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
  auto m = window_manager();
  return m && m->placement(hwnd, placement) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hwnd, int cmd) {
  auto m = window_manager();
  return m && m->show_window(hwnd, cmd) ? TRUE : FALSE;
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  auto m = window_manager();
  return m ? m->monitor_from_window(hwnd, flags) : 0;
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
  auto m = window_manager();
  return m && m->monitor_info(monitor, info) ? TRUE : FALSE;
}

int GetSystemMetrics(int index) {
  auto m = window_manager();
  return m ? m->system_metric(index) : 0;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  auto m = window_manager();
  return m ? m->ancestor(hwnd, flags) : 0;
}

int GetClassNameW(HWND hwnd, char* buffer, int max_count) {
  auto m = window_manager();
  return m ? copy_text(m->class_name(hwnd), buffer, max_count) : 0;
}

int GetWindowTextW(HWND hwnd, char* buffer, int max_count) {
  auto m = window_manager();
  return m ? copy_text(m->window_text(hwnd), buffer, max_count) : 0;
}

HWND FindWindowW(const char* class_name, const char* title) {
  auto m = window_manager();
  return m ? m->find_window(class_name, title) : 0;
}

// The handles are copied out before the first callback, so a callback that creates or destroys
// windows does not disturb the walk. A callback returning FALSE stops the walk early, yet the call
// still reports TRUE.
BOOL EnumWindows(WNDENUMPROC callback, LPARAM lparam) {
  auto m = window_manager();
  if (!m || !callback) return FALSE;
  for (HWND hwnd : m->top_level_windows()) {
    if (!callback(hwnd, lparam)) break;
  }
  return TRUE;
}

// Visits every descendant breadth-first, not just direct children. It fails only for a missing
// manager or callback, or for a parent that is not a window.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM lparam) {
  auto m = window_manager();
  if (!m || !callback || !m->is_window(parent)) return FALSE;
  for (HWND hwnd : m->descendants(parent)) {
    if (!callback(hwnd, lparam)) break;
  }
  return TRUE;
}

BOOL GetCursorPos(POINT* point) {
  auto m = window_manager();
  return m && point && m->cursor_position(point) ? TRUE : FALSE;
}

BOOL SetForegroundWindow(HWND hwnd) {
  auto m = window_manager();
  return m && m->set_foreground(hwnd) ? TRUE : FALSE;
}

// Keeps no capture state, so it always succeeds.
BOOL ReleaseCapture() { return TRUE; }

// Any refusal by the manager, including a handle that is not a window or an empty value, is
// reported as E_INVALIDARG.
HRESULT DwmSetWindowAttribute(HWND hwnd, DWORD attribute, const void* value, DWORD size) {
  auto m = window_manager();
  return m && m->set_dwm_attribute(hwnd, attribute, value, size) ? S_OK : E_INVALIDARG;
}

HWND WindowFromHostHandle(std::uintptr_t host_handle) {
  auto m = window_manager();
  return m ? m->from_host_handle(host_handle) : 0;
}

}  // namespace ovrana::winapi
