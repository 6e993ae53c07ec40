#pragma once
// Keeps a window's title bar alive for as long as the client runs: one
// injection attempt and a push of the maximised state into the page per cycle.
#include "core/app_state.h"
#include "desktop/window_host/window_host.h"
#include "platform/event.h"

#include <chrono>
#include <string>

namespace ovrana::titlebar_keepalive {

// Returns once `stop` is set (seen within one interval) or the window has
// closed; a closed window would otherwise keep a loop for every notes window
// ever opened. Frameless windows also get their borderless style back each cycle.
void keepalive_loop(window_host::Window& win, const std::string& titlebar_js,
                    std::chrono::milliseconds interval = std::chrono::milliseconds{2000},
                    const std::string& marker_id = "oc-titlebar", bool frameless = false,
                    const Event& stop = app_state::STOP_POLL);

}  // namespace ovrana::titlebar_keepalive
