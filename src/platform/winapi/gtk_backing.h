#pragma once
// The window layer over the GTK window host, for programs that link it.
#include "platform/winapi/types.h"
#include "platform/window_host/window_host.h"

#include <memory>

namespace ovrana::winapi {

// Makes the layer mirror the GTK host's windows.
void use_gtk_window_manager();
// Mirrors a shown window of the GTK host; its top-level handle, or 0 when the
// layer does not mirror the GTK host or the window is not one of its.
HWND mirror_host_window(const std::shared_ptr<window_host::Window>& window);

}  // namespace ovrana::winapi
