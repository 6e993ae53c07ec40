#pragma once
// Work that leaves the caller's thread: the UI thread must never wait on a page,
// and a command's caller not on the page hearing of it. Each runs as a counted
// daemon step, so a test or a host being torn down can wait for it.
#include "desktop/window_host/window_host.h"

#include <functional>
#include <memory>
#include <string_view>

namespace ovrana::wintitle::detail {

// False when no thread could be started; that is logged as "[wintitle] <what>
// not started: <reason>" and the work is dropped.
bool start_step(std::string_view what, std::function<void()> step);

// Runs `work` on the window unless it is gone by the time the step starts.
bool start_for_window(std::string_view what, const std::weak_ptr<window_host::Window>& window,
                      std::function<void(window_host::Window&)> work);

}  // namespace ovrana::wintitle::detail
