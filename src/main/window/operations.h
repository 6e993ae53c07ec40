#pragma once
// The window operations both title bars call, on the window given: the native
// frame's command first, the host's own operation where the native one cannot.
#include "desktop/window_host/window_host.h"
#include "platform/result.h"

#include <string>

namespace ovrana::window_operations {

[[nodiscard]] Status minimize(window_host::Window& win);
// Maximised windows are restored, others maximised.
[[nodiscard]] Status toggle_maximize(window_host::Window& win);
// A sizing drag from the named edge ("left", "top-right", ...; empty means
// "right"); false when it could not begin.
bool start_resize(window_host::Window& win, const std::string& edge);

}  // namespace ovrana::window_operations
