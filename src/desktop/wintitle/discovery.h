#pragma once
// Resolving a host window to its top-level handle, the shared queries and
// placements (work area, maximised state, manual maximise, halves), telling the
// page, and system commands on the window's UI thread.
#include "desktop/wintitle/state.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ovrana::wintitle {

using winapi::LPARAM;
using winapi::MONITORINFO;
using winapi::RECT;

inline constexpr int TITLEBAR_H = 36;
inline constexpr int BTN_AREA_W = 140;
inline constexpr int HITTEST_EDGE_BAND = 10;
inline constexpr int HITTEST_CORNER_BAND = 14;
inline constexpr int SNAP_EDGE_THRESHOLD = 14;
inline constexpr long MIN_HALF_WIDTH = 320;
inline constexpr long MIN_HALF_HEIGHT = 240;

bool is_resize_hit(winapi::LRESULT hit);
// The cursor position packed as system commands carry it; 0 when unknown.
LPARAM cursor_lparam();
// Makes the system ask WM_NCCALCSIZE again and redraw the frame.
void frame_changed(HWND hwnd);

namespace detail {

// The cached handle while it is a window; else found again and cached.
std::optional<HWND> resolve(Window& win);
// By the host form's handle, else by the window's title.
std::optional<HWND> find_hwnd(Window& win);
std::string hwnd_class(std::optional<HWND> hwnd);
std::vector<HWND> enum_child_hwnds(HWND parent);
bool looks_like_webview_child(HWND hwnd);
// The layer's handles of the host form, its browser container and its web view, as far as they exist.
std::vector<HWND> dump_form_handles(Window& win);
// Runs `action` on the host form's UI thread and waits for it; false without a
// host form on screen, or when the form did not run it.
bool invoke_on_form(Window& win, const std::function<void()>& action);

std::optional<RECT> get_rect(HWND hwnd);
int signed_lo(LPARAM value);
int signed_hi(LPARAM value);

std::optional<MONITORINFO> get_monitor_info(HWND hwnd);
std::optional<RECT> get_monitor_work_area(HWND hwnd);
bool set_window_rect(HWND hwnd, long left, long top, long width, long height);
bool is_maximized(HWND hwnd);
bool manual_max_active(HWND hwnd);
bool maximize_to_work_area(HWND hwnd);
bool restore_from_manual_max(HWND hwnd);
bool snap_left(HWND hwnd);
bool snap_right(HWND hwnd);
void notify_js(Window& win, HWND hwnd);
bool syscommand_on_ui_thread(Window& win, winapi::WPARAM command);
bool emulate_snap_enabled(HWND hwnd);
bool custom_chrome_enabled(HWND hwnd);

}  // namespace detail
}  // namespace ovrana::wintitle
