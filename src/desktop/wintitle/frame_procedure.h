#pragma once
// The replacement procedure of a top-level window with the client's own chrome,
// and the snap emulation that runs when a move or resize ends.
#include "desktop/wintitle/discovery.h"

namespace ovrana::wintitle {

// Bound to its window through the install record kept under the handle.
winapi::LRESULT frame_procedure(HWND hwnd, winapi::UINT msg, winapi::WPARAM wparam, LPARAM lparam);
bool _apply_snap_from_rect(Window& win, HWND hwnd);

}  // namespace ovrana::wintitle
