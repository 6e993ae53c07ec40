#pragma once
// The window commands the page's title bar and the window life cycle call:
// minimise, maximise or restore, snap, keep on top, native drag and resize,
// caption double-click, size nudge and the maximised state. Each resolves the
// window first and returns false when it cannot; none throws.
#include "desktop/winapi/types.h"
#include "desktop/window_host/window_host.h"

#include <string>
#include <string_view>

namespace ovrana::wintitle {

// Trimmed and lower-cased; anything unrecognised counts as "right".
winapi::WPARAM edge_number(std::string_view edge);
enum class SnapMode { max, restore, left, right };
// Trimmed and lower-cased; anything but "restore", "left", "right" maximises.
SnapMode snap_mode(std::string_view mode);

bool toggle_max_restore(window_host::Window& win);
bool minimize_window(window_host::Window& win);
bool snap_window(window_host::Window& win, std::string_view mode = "max");
bool set_window_topmost(window_host::Window& win, bool enabled = true);
bool start_window_drag(window_host::Window& win);
bool start_window_resize(window_host::Window& win, std::string_view edge = "right");
bool titlebar_double_click(window_host::Window& win);
bool nudge_window_size(window_host::Window& win);
bool sync_max_state(window_host::Window& win);
bool is_window_maximized(window_host::Window& win);

}  // namespace ovrana::wintitle
