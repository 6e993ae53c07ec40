#pragma once
// Brings a window back in front of the user.
#include "desktop/window_host/window_host.h"

namespace ovrana {

// Restores a minimised window, shows it and raises it, each step where the host
// can, its errors ignored. A maximised window stays maximised: a plain restore
// would shrink it each time it is asked forward.
void bring_forward(window_host::Window& win);

}  // namespace ovrana
