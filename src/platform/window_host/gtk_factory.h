#pragma once
// The GTK window host, reachable without GTK's headers: the entry routine and
// tests make one here and speak to it through the WindowHost front.
#include "platform/window_host/window_host.h"

#include <memory>

namespace ovrana::window_host {

std::shared_ptr<WindowHost> make_gtk_host();

}  // namespace ovrana::window_host
