#pragma once
// The window layer over the GTK window host, for programs that link it.

namespace ovrana::winapi {

// Makes the layer mirror the GTK host's windows.
void use_gtk_window_manager();

}  // namespace ovrana::winapi
