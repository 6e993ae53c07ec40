#pragma once
// Window creation on a host that may refuse options: the fallbacks the main and
// notes windows share.
#include "desktop/window_host/window_host.h"
#include "platform/result.h"

#include <functional>
#include <memory>

namespace ovrana::window_creation {

// Hears each refusal with the number of the try it ended (0 for the first).
using RefusalNote = std::function<void(int tried, const window_host::UnsupportedOption& refusal)>;

// Creates the window, `prepare` hooking it before it opens. A refused option is
// dropped and the creation tried again: frameless first, then the bridge
// object. The error is the third refusal's, or any other failure of the host.
[[nodiscard]] Result<std::shared_ptr<window_host::Window>> create_window(window_host::WindowHost& host,
                                                                         window_host::WindowParams params,
                                                                         const window_host::WindowSetup& prepare,
                                                                         const RefusalNote& refused);

}  // namespace ovrana::window_creation
