#pragma once
// The GTK window host, reachable without GTK's headers: the entry routine and
// tests make one here and speak to it through the WindowHost front.
#include "desktop/window_host/window_host.h"

#include <memory>

namespace ovrana::window_host {

std::shared_ptr<WindowHost> make_gtk_host();

// Opens GTK's display, as the host's event loop would; false when there is none.
// The WM_CLASS of the windows becomes `program_class`, which desktop entries name.
bool open_gtk_display(const char* program_class);

}  // namespace ovrana::window_host
