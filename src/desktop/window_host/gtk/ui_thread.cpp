/*
 * Tracks which thread is the UI thread and moves work onto it through GLib's default main context.
 * claim records the thread; before that every thread counts as current and actions run inline.
 * post copies the action to the heap for run_posted to run once and free. run_and_wait adds a
 * shared Waiter so the caller can block with a timeout and drop the action only if it has not
 * begun.
 */
#include "desktop/window_host/gtk/ui_thread.h"

#include "desktop/window_host/guarded.h"

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace ovrana::window_host::ui_thread {

namespace {

constexpr std::string_view kUiAction = "action run on the UI thread";

// Stored after g_ui_thread, so a thread that reads true also sees the recorded id.
std::atomic<bool> g_claimed{false};
std::thread::id g_ui_thread;

// A waiter that gives up before the action started cancels it, so the action
// may refer to the waiter's stack; one that has started is always waited for.
struct Waiter {
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  bool abandoned = false;
  bool done = false;
  bool ok = false;
};

gboolean run_posted(gpointer data) {
  // Takes back the heap copy made by post and frees it after it runs. G_SOURCE_REMOVE makes the
  // source fire once.
  std::unique_ptr<std::function<void()>> action(static_cast<std::function<void()>*>(data));
  (*action)();
  return G_SOURCE_REMOVE;
}

}  // namespace

void claim() {
  g_ui_thread = std::this_thread::get_id();
  g_claimed = true;
}

bool is_current() { return !g_claimed || std::this_thread::get_id() == g_ui_thread; }

void post(std::function<void()> action) {
  if (is_current()) {
    action();
    return;
  }
  auto* held = new std::function<void()>(std::move(action));
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted, held, nullptr);
}

bool run_and_wait(const std::function<void()>& action, std::chrono::milliseconds timeout) {
  if (is_current()) return tolerated(kUiAction, action);
  auto waiter = std::make_shared<Waiter>();
  // The Waiter is shared so it outlives whichever side finishes last. The action is held by
  // reference, which is why an abandoned waiter must stop it from starting.
  post([waiter, &action] {
    {
      std::lock_guard lock(waiter->mutex);
      if (waiter->abandoned) return;
      waiter->started = true;
    }
    const bool ok = tolerated(kUiAction, action);
    {
      std::lock_guard lock(waiter->mutex);
      waiter->done = true;
      waiter->ok = ok;
    }
    waiter->changed.notify_all();
  });
  std::unique_lock lock(waiter->mutex);
  if (!waiter->changed.wait_for(lock, timeout, [&] { return waiter->done; })) {
    // Once started, the action may be using the caller's stack, so the caller waits without limit.
    if (!waiter->started) {
      waiter->abandoned = true;
      return false;
    }
    waiter->changed.wait(lock, [&] { return waiter->done; });
  }
  return waiter->ok;
}

}  // namespace ovrana::window_host::ui_thread
