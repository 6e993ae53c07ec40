#pragma once
// The web view surface of a window: scripts that run before every document's
// own, the dark background between documents, the navigation cover over the
// view while a navigation is under way, and page regions acting as the caption.
// The waiting operations block their caller and are called from background threads.
#include "desktop/window_host/window_host.h"
#include "desktop/wintitle/timings.h"

#include <string>

namespace ovrana::wintitle {

inline constexpr int kClientDarkChannel = 5;

// These wait for the host form and its web view as `timings` says; false when
// they did not come up (or the script is blank). The cover is installed once
// per window; a second install is true and changes nothing.
bool add_startup_script(window_host::Window& win, const std::string& script, const FrameTimings& timings = {});
bool set_webview_dark_background(window_host::Window& win, long r = kClientDarkChannel, long g = kClientDarkChannel,
                                 long b = kClientDarkChannel, const FrameTimings& timings = {});
bool install_navigation_cover(window_host::Window& win, long top_offset = 36, long r = kClientDarkChannel,
                              long g = kClientDarkChannel, long b = kClientDarkChannel, long hide_delay_ms = 220,
                              const FrameTimings& timings = {});
// Lets the next completed navigation hide the cover, and hides it now after the
// install's hide delay when `hide`; false for a window without a cover.
bool release_navigation_cover(window_host::Window& win, bool hide = true);
// Returns at once; a background thread does the work.
void enable_app_region(window_host::Window& win, const FrameTimings& timings = {});

// "#rrggbb", each channel clamped to 0-255.
std::string opaque_color(long r, long g, long b);

namespace detail {

enum class HostFormInvoke { always, when_required };
// Up to `attempts` times, `timings.form_attempt_pause` apart: once the host form
// and its browser container exist, runs `action` on the UI thread; true once it
// reports success.
bool with_host_form(window_host::Window& win, int attempts, const FrameTimings& timings, HostFormInvoke how,
                    const std::function<bool(window_host::HostForm&)>& action);

}  // namespace detail
}  // namespace ovrana::wintitle
