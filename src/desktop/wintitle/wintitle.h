#pragma once
// Native window behaviour for the client's web view windows, in the window
// layer's terms: a replacement window procedure that resizes from the edges,
// drags from the caption band, maximises onto the work area and snaps to
// halves, and the style operations of the two chrome configurations. No
// operation throws.
#include "desktop/window_host/window_host.h"
#include "desktop/wintitle/timings.h"

namespace ovrana::wintitle {

// Returns at once; a background thread finds the window and installs the
// procedure. The window's later commands keep to the same timings.
void install(window_host::Window& win, bool emulate_snap = true, const FrameTimings& timings = {});
// The style operations: true once the style is set and the frame asked again;
// false while the window cannot be found.
bool enable_custom_chrome(window_host::Window& win);
bool ensure_resizable_frame(window_host::Window& win);
bool enforce_borderless_chrome(window_host::Window& win);
bool force_frame_refresh(window_host::Window& win);
// Leaves `width` pixels at the right end of the caption band to the page's
// buttons instead of BTN_AREA_W, for a title bar with more buttons; false
// while the window cannot be found.
bool set_caption_button_area(window_host::Window& win, int width);

}  // namespace ovrana::wintitle
