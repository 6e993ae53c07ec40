/*
 * Implements the shared part of every window: its closed state, event handlers delivered in order
 * on a worker step, the bridge origin check, and bridge methods run on the host's worker pool. It
 * also holds the process-wide uid counter and the active host slot. Backends report events through
 * deliver_*, which copy the matching handlers into a batch under mutex_ and start at most one
 * daemon step to drain the queue. Bridge calls pass bridge_allows in dispatch_bridge_call, then
 * run on bridge_workers_ and answer through answer_call_impl. mutex_ guards the handler lists,
 * closed_, queued_events_ and delivering_.
 */
#include "desktop/window_host/window_host.h"

#include "desktop/window_host/guarded.h"
#include "platform/daemon_steps.h"
#include "platform/log.h"
#include "platform/shared_slot.h"

#include <algorithm>
#include <atomic>

namespace ovrana::window_host {

Window::Window(std::string uid, WindowParams params, WorkerPool& bridge_workers)
    : uid_(std::move(uid)), params_(std::move(params)), bridge_workers_(bridge_workers) {}

Json Window::evaluate_js(const std::string& script, std::chrono::milliseconds timeout) {
  // A window already marked closed fails fast here with ScriptError, before the backend is asked.
  if (closed()) throw ScriptError("window " + uid_ + " is closed");
  return evaluate_js_impl(script, timeout);
}

bool Window::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void Window::on_shown(Handler handler) { add_handler(EventKind::shown, std::move(handler)); }
void Window::on_loaded(LoadedHandler handler) {
  std::lock_guard lock(mutex_);
  loaded_handlers_.push_back(std::move(handler));
}
void Window::on_closed(Handler handler) { add_handler(EventKind::closed, std::move(handler)); }

void Window::add_handler(EventKind kind, Handler handler) {
  std::lock_guard lock(mutex_);
  switch (kind) {
    case EventKind::shown: shown_handlers_.push_back(std::move(handler)); break;
    case EventKind::loaded: break;  // on_loaded() keeps its own kind of handler
    case EventKind::closed: closed_handlers_.push_back(std::move(handler)); break;
  }
}

void Window::deliver_shown() { deliver(EventKind::shown); }
void Window::deliver_loaded(const LoadResult& result) { deliver(EventKind::loaded, result); }
void Window::deliver_closed() { deliver(EventKind::closed); }

void Window::deliver(EventKind kind, const LoadResult& load) {
  std::lock_guard lock(mutex_);
  // Closed is delivered at most once: a second report returns here, and the closed_ set below is
  // what closed() and evaluate_js then see.
  if (kind == EventKind::closed) {
    if (closed_) return;
    closed_ = true;
  }
  std::vector<Handler> handlers;
  if (kind == EventKind::loaded) {
    // Each loaded handler is wrapped with its own copy of the LoadResult, so the batch stays valid
    // after the caller's result is gone.
    for (const auto& handler : loaded_handlers_) handlers.push_back([handler, load] { handler(load); });
  } else {
    // The handler lists are copied under the lock, so a handler added later never joins an event
    // that is already queued.
    handlers = kind == EventKind::shown ? shown_handlers_ : closed_handlers_;
  }
  // An event nobody listens to queues nothing and starts no step.
  if (handlers.empty()) return;
  queued_events_.push_back(std::move(handlers));
  // A true delivering_ means a step is already draining and will take this batch next, so there is
  // one drainer and events keep their order.
  if (delivering_) return;
  delivering_ = true;
  // Handlers may wait for page scripts and sleep: they must not hold the UI thread. A counted step,
  // as the closed event's handlers still run once the host's loop has ended.
  daemon_steps::start([self = shared_from_this()] { self->run_queued_events(); });
}

void Window::run_queued_events() {
  for (;;) {
    std::vector<Handler> handlers;
    {
      std::lock_guard lock(mutex_);
      // delivering_ is cleared under the same lock as the empty check, so a deliver() that queues
      // right after sees it false and starts a new step.
      if (queued_events_.empty()) {
        delivering_ = false;
        return;
      }
      handlers = std::move(queued_events_.front());
      queued_events_.pop_front();
    }
    // Handlers run outside the lock, so they may add handlers or raise further events without
    // deadlocking; what they throw is logged.
    for (const auto& handler : handlers) tolerated("event handler of " + uid(), handler);
  }
}

bool Window::bridge_allows(const BridgeCaller& caller) const {
  const auto& origins = params_.bridge_origins;
  // An empty list allows every caller. Otherwise only the top frame of a window made from html
  // (empty url) at about:blank passes without a match; any other caller's origin must equal an
  // entry as a whole string.
  if (origins.empty()) return true;
  if (caller.top_frame && params_.url.empty() && caller.href == "about:blank") return true;
  return std::find(origins.begin(), origins.end(), caller.origin) != origins.end();
}

void Window::dispatch_bridge_call(std::string call_id, std::string method, Json params, const BridgeCaller& caller) {
  if (!bridge_allows(caller)) {
    log::line("[WindowHost] bridge call " + log::escaped(method) + " refused for origin " +
              log::escaped(caller.origin) + (caller.top_frame ? " (top frame)" : " (frame)"));
    // A refused call still gets an answer, so the page's Promise is rejected, and the method never
    // runs.
    answer_call_impl(call_id, {.error = "bridge not available to this page"});
    return;
  }
  // The task holds shared_from_this, so the window outlives a close until the call has been
  // answered.
  bridge_workers_.submit(
      [self = shared_from_this(), call_id = std::move(call_id), method = std::move(method),
       params = std::move(params)] { self->answer_call_impl(call_id, self->run_bridge_method(method, params)); });
}

Result<Json> Window::run_bridge_method(const std::string& method, const Json& params) const {
  const auto& bridge = params_.bridge;
  // With no bridge this is a value-initialised iterator that is never used, because the check
  // below returns first.
  const auto found = bridge ? bridge->methods().find(method) : decltype(bridge->methods().end()){};
  if (!bridge || found == bridge->methods().end()) return {.error = "no bridge method " + method};
  Json result;
  // guarded turns a throw from the method into a failed Status, whose text becomes the call's
  // error.
  const Status ran = guarded([&] { result = found->second(params); });
  if (!ran) return {.error = ran.error};
  return {.value = std::move(result)};
}

std::string WindowHost::next_uid(const std::string& prefix) {
  // One atomic counter for every host and thread; the pre-increment makes the first uid
  // "<prefix>-1".
  static std::atomic<unsigned> counter{0};
  return prefix + "-" + std::to_string(++counter);
}

namespace {
// Read by active_host() and replaced by set_active_host(); it may hold null.
SharedSlot<WindowHost> g_active_host;
}  // namespace

void set_active_host(std::shared_ptr<WindowHost> host) { g_active_host.set(std::move(host)); }

std::shared_ptr<WindowHost> active_host() { return g_active_host.get(); }

}  // namespace ovrana::window_host
