#pragma once
// The web view surface of a window: scripts that run before every document's
// own, the dark background between documents, the navigation cover over the
// view while a navigation is under way, and page regions acting as the caption.
// The waiting operations block their caller and are called from background threads.
#include "desktop/window_host/window_host.h"

#include <string>

namespace ovrana::wintitle {

inline constexpr int kClientDarkChannel = 5;

bool add_startup_script(window_host::Window& win, const std::string& script);
bool set_webview_dark_background(window_host::Window& win, long r = kClientDarkChannel, long g = kClientDarkChannel,
                                 long b = kClientDarkChannel);
bool install_navigation_cover(window_host::Window& win, long top_offset = 36, long r = kClientDarkChannel,
                              long g = kClientDarkChannel, long b = kClientDarkChannel, long hide_delay_ms = 220);
bool release_navigation_cover(window_host::Window& win, bool hide = true);
// Returns at once; a background thread does the work.
void enable_app_region(window_host::Window& win);

// "#rrggbb", each channel clamped to 0-255.
std::string opaque_color(long r, long g, long b);
enum class HostFormInvoke { always, when_required };
// Up to `attempts` times, 80 ms apart: once the host form and its browser
// container exist, runs `action` on the UI thread; true once it reports success.
bool _with_host_form(window_host::Window& win, int attempts, HostFormInvoke how,
                     const std::function<bool(window_host::HostForm&)>& action);

}  // namespace ovrana::wintitle
