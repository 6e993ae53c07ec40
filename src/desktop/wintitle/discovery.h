#pragma once
// Resolving a host window to its top-level handle, the shared queries and
// placements (work area, maximised state, manual maximise, halves), telling the
// page, and system commands on the window's UI thread.
#include "desktop/wintitle/state.h"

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

std::optional<HWND> _resolve(Window& win);
std::optional<HWND> _find_hwnd(Window& win);
std::optional<HWND> _get_root_hwnd(std::optional<HWND> hwnd);
std::string _hwnd_class(std::optional<HWND> hwnd);
std::vector<HWND> _enum_child_hwnds(HWND parent);
bool _looks_like_webview_child(HWND hwnd);
// The layer's handle of a host object, given the host's handle of it.
std::optional<HWND> _get_int_handle(std::uintptr_t host_handle);
std::vector<HWND> _dump_form_handles(Window& win);

std::optional<RECT> _get_rect(HWND hwnd);
int _signed_lo(LPARAM value);
int _signed_hi(LPARAM value);
// The cursor position packed as system commands carry it; 0 when unknown.
LPARAM cursor_lparam();

std::optional<MONITORINFO> _get_monitor_info(HWND hwnd);
std::optional<RECT> _get_monitor_work_area(HWND hwnd);
// Makes the system ask WM_NCCALCSIZE again and redraw the frame.
void frame_changed(HWND hwnd);
bool _set_window_rect(HWND hwnd, long left, long top, long width, long height);
bool _is_maximized(HWND hwnd);
bool _manual_max_active(HWND hwnd);
bool _maximize_to_work_area(HWND hwnd);
bool _restore_from_manual_max(HWND hwnd);
bool _snap_left(HWND hwnd);
bool _snap_right(HWND hwnd);
void _notify_js(Window& win, HWND hwnd);
bool _syscommand_on_ui_thread(Window& win, winapi::WPARAM command);
bool _emulate_snap_enabled(HWND hwnd);
bool _custom_chrome_enabled(HWND hwnd);

}  // namespace ovrana::wintitle
