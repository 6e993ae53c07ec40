#pragma once
// The one place where the window host catches what a step of someone else's
// throws: an event handler, an action on the UI thread, a hook, a bridge method.
// The host runs them on its own threads or from the toolkit's C callbacks, where
// an exception must not escape; the step's failure is its caller's to report.
#include "platform/result.h"

#include <functional>
#include <string_view>

namespace ovrana::window_host {

// Runs `step`; what it throws becomes the failure, with the exception's text.
[[nodiscard]] Status guarded(const std::function<void()>& step) noexcept;

// For a step whose failure its caller tolerates by design: false when it threw.
// The first failure of each `what` is logged as "[WindowHost] <what> failed:
// <reason>"; a step that fails on every event or retry is not logged again.
bool tolerated(std::string_view what, const std::function<void()>& step) noexcept;

}  // namespace ovrana::window_host
