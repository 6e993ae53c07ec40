#pragma once
// The native chrome both windows wear: the operations their life cycles call,
// one retry routine for a chrome step that may come before the window or its
// page is ready, and the steps the main and notes windows share.
#include "desktop/window_host/window_host.h"
#include "platform/event.h"
#include "platform/result.h"

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

namespace ovrana::window_chrome {

using std::chrono::milliseconds;
using window_host::Window;
using WindowPtr = std::shared_ptr<Window>;

// The native chrome operations the handlers call; the product's are wintitle's.
struct NativeChrome {
  std::function<void(Window&, bool emulate_snap)> install;
  std::function<bool(Window&)> enforce_borderless_chrome;
  std::function<bool(Window&)> force_frame_refresh;
  std::function<bool(Window&)> ensure_resizable_frame;
  std::function<bool(Window&)> enable_custom_chrome;
  std::function<bool(Window&)> nudge_window_size;
  std::function<bool(Window&)> sync_max_state;
  std::function<bool(Window&)> set_webview_dark_background;
  std::function<bool(Window&)> install_navigation_cover;
  std::function<bool(Window&, bool hide)> release_navigation_cover;
  std::function<bool(Window&, bool enabled)> set_window_topmost;
};
NativeChrome wintitle_chrome();

// One of the chrome's window steps, e.g. &NativeChrome::enable_custom_chrome.
using ChromeStep = std::function<bool(Window&)> NativeChrome::*;

// The budget of one retried step. Of the attempts, the first `bar_waits` only
// look for the page's own title bar while it is missing; past them the step is
// tried whether the bar has come or not.
struct RetryTimings {
  int attempts = 0;
  int bar_waits = 0;
  milliseconds bar_pause{0};  // after a look that found no bar
  milliseconds retry_pause{30};
  // A success this early gets a second frame refresh after the pause: the
  // window manager may still be mapping the window.
  int early_attempts = 0;
  milliseconds early_refresh_pause{0};
};

// Whether the page's own title bar is there yet.
using BarProbe = std::function<bool(Window&)>;
// Hears the attempt's number and its outcome: the success, and each failure that has a reason.
using AttemptTrace = std::function<void(int attempt, const Status& outcome)>;

// Tries `step` until it succeeds or the budget is spent, and refreshes the frame
// after the success; true once the step succeeded. Without a probe no attempt
// waits for the bar.
bool retry_step(Window& win, const NativeChrome& chrome, ChromeStep step, const RetryTimings& timings,
                const BarProbe& bar_present = {}, const AttemptTrace& trace = {});

// Runs the step, then repaints the frame whether the step worked or not.
void step_then_refresh(Window& win, const NativeChrome& chrome, ChromeStep step);
// The same on a counted daemon thread, `delay` from now.
void step_then_refresh_after(milliseconds delay, const WindowPtr& win, const NativeChrome& chrome, ChromeStep step);

// The first chrome steps of a shown window, the same for both windows: the
// native frame installed (a frameless window emulates the snap), the border the
// window manager may put back taken off again `borderless_delay` later, and the
// web view's background darkened.
void install_at_shown(const WindowPtr& win, const NativeChrome& chrome, bool frameless, milliseconds borderless_delay);

// `delay` after the call, the first caller for `started` readies the frame with
// `steps` and sends the window to `url()`; `outcome` hears how the navigation
// went. Nothing happens when another caller went first or the window closed.
void navigate_once(Window& win, const NativeChrome& chrome, milliseconds delay, Event& started,
                   std::initializer_list<ChromeStep> steps, const std::function<std::string()>& url,
                   const std::function<void(const Status&)>& outcome = {});

}  // namespace ovrana::window_chrome
