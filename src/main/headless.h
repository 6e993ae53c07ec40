#pragma once
#include "core/config.h"

namespace ovrana::headless {

// Runs the tool node without a window until SIGINT or SIGTERM; never returns.
[[noreturn]] void run(config::Config& cfg);

}  // namespace ovrana::headless
