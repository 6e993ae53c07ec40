/*
 * Starts wintitle work as counted daemon steps, turning a failure to start one into a logged false
 * instead of an exception.
 */
#include "desktop/wintitle/background.h"

#include "desktop/wintitle/diagnostics.h"
#include "platform/daemon_steps.h"

#include <string>
#include <system_error>

namespace ovrana::wintitle::detail {

bool start_step(std::string_view what, std::function<void()> step) {
  try {
    daemon_steps::start(std::move(step));
    return true;
  } catch (const std::system_error& e) {
    always_log(std::string(what) + " not started: " + e.what());
    return false;
  }
}

bool start_for_window(std::string_view what, const std::weak_ptr<window_host::Window>& window,
                      std::function<void(window_host::Window&)> work) {
  // Only a weak pointer is captured, so a pending step never keeps a closed window alive.
  return start_step(what, [window, work = std::move(work)] {
    if (auto win = window.lock()) work(*win);
  });
}

}  // namespace ovrana::wintitle::detail
