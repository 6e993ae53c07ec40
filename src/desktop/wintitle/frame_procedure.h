#pragma once
// The replacement procedure of a top-level window with the client's own chrome,
// and the snap emulation that runs when a move or resize ends.
#include "desktop/wintitle/discovery.h"

namespace ovrana::wintitle {

// Bound to its window through the install record kept under the handle.
winapi::LRESULT frame_procedure(HWND hwnd, winapi::UINT msg, winapi::WPARAM wparam, LPARAM lparam);

namespace detail {

// At the end of a move: maximises at the work area's top, takes a half at its
// sides; true when the window was placed.
bool apply_snap_from_rect(Window& win, HWND hwnd);

}  // namespace detail

}  // namespace ovrana::wintitle
