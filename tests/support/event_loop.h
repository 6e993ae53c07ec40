#pragma once
// A GUI test's body on a worker while the window host's event loop runs on the
// main thread, as the client runs it.
#include "desktop/window_host/window_host.h"

#include <filesystem>
#include <functional>
#include <thread>

namespace ovrana::testing {

// Every window left open is destroyed after the body, however it ended, so the loop ends.
inline void with_event_loop(window_host::WindowHost& host, const std::filesystem::path& profile,
                            const std::function<void()>& body) {
  std::thread worker([&] {
    body();
    for (const auto& window : host.windows()) window->destroy();
  });
  host.run({.debug = false, .private_mode = false, .storage_path = profile});
  worker.join();
}

}  // namespace ovrana::testing
