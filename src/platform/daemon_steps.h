#pragma once
// Daemon threads for work that ends on its own (a delayed step, a retry, a
// notification). They are counted while they run, so whoever owns what they
// reach (a window host being torn down, a test's recorders) can wait for them.
#include <chrono>
#include <functional>

namespace ovrana::daemon_steps {

// Runs `steps` on a daemon thread; an exception out of them is logged and ends
// the thread and nothing else.
void start(std::function<void()> steps);

// True once no started steps run; false when `timeout` passes first.
bool wait_until_idle(std::chrono::milliseconds timeout);

}  // namespace ovrana::daemon_steps
