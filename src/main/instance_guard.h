#pragma once
// Keeps one client per app root: a second start asks the first to show its window
// and ends, before it reads the settings or binds the port.
#include <functional>

namespace ovrana::instance_guard {

// Claims the app root for this process, or ends the process: 0 after the running
// window was brought to the front, 1 when a node already runs or cannot be asked.
void claim_or_exit(bool headless);

// What a later windowed start calls in this process; true when a window was raised.
void set_raise_handler(std::function<bool()> raise);

}  // namespace ovrana::instance_guard
