/*
 * Creates a window through the host. After each refused option it drops one more option and tries
 * again, and the caller's note hears every refusal before the parameters change.
 */
#include "main/window/creation.h"

#include <exception>

namespace ovrana::window_creation {

Result<std::shared_ptr<window_host::Window>> create_window(window_host::WindowHost& host,
                                                           window_host::WindowParams params,
                                                           const window_host::WindowSetup& prepare,
                                                           const RefusalNote& refused) {
  for (int tried = 0;; ++tried) {
    try {
      return {.value = host.create_window(params, prepare)};
    } catch (const window_host::UnsupportedOption& e) {
      refused(tried, e);
      // Tries 0 and 1 each give up one option, and the third refusal returns its own message.
      if (tried == 0) {
        params.frameless = false;
      } else if (tried == 1) {
        params.bridge = nullptr;
      } else {
        return {.error = e.what()};
      }
    } catch (const std::exception& e) {
      return {.error = e.what()};
    }
  }
}

}  // namespace ovrana::window_creation
