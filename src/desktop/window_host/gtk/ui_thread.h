#pragma once
// The GTK thread: where every GTK and WebKit call is made. Other threads post
// work onto it and may wait for it with a time limit; it never waits on them.
#include <chrono>
#include <functional>

namespace ovrana::window_host::ui_thread {

// Makes the calling thread the UI thread (the event loop's thread).
void claim();
// True on the UI thread, and on any thread before an event loop has claimed it
// (nothing else touches GTK then).
bool is_current();
// Runs `action` on the UI thread; at once when already there.
void post(std::function<void()> action);
// Runs `action` on the UI thread and waits for it. False when it threw or had not
// started within `timeout` (it is then dropped, so it may refer to the caller's
// locals).
bool run_and_wait(const std::function<void()>& action, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace ovrana::window_host::ui_thread
