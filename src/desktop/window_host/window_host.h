#pragma once
// The window host: web view windows on an address or on HTML, their events,
// script evaluation, the bridge object, and the event loop. A public,
// non-virtual front over protected *_impl methods that each backend provides.
#include "desktop/window_host/host_form.h"
#include "desktop/window_host/window_params.h"
#include "desktop/window_host/worker_pool.h"
#include "platform/json.h"
#include "platform/result.h"

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ovrana::window_host {

inline constexpr std::chrono::milliseconds kDefaultScriptTimeout{10000};

// Bridge calls run on this many threads of their host; more wait in its queue.
// A call may wait on the UI thread (window operations) or on a page's script (up
// to kDefaultScriptTimeout), and neither ever waits on the pool: the UI thread
// only queues calls, so a full pool delays a call but never deadlocks. Four keep
// the title bar's buttons answering while a few slow calls (a companion window's
// page read, a window operation on a busy UI thread) are under way.
inline constexpr std::size_t kBridgeWorkers = 4;

// The window operations a backend carries out, each on the window as it is now.
enum class WindowCommand { minimize, maximize, restore, show, hide, bring_to_front, destroy };

// How a page load ended: the engine's own error page after a failed load is no page of the address.
struct LoadResult {
  bool succeeded = true;
  std::string error;  // why it failed
};
using LoadedHandler = std::function<void(const LoadResult&)>;

class Window : public std::enable_shared_from_this<Window> {
 public:
  virtual ~Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Unique for the life of the process.
  const std::string& uid() const { return uid_; }
  const std::string& title() const { return params_.title; }
  const WindowParams& params() const { return params_; }

  // The value of the script's last expression as JSON (undefined gives null).
  // Throws ScriptError when the page throws, does not answer within `timeout`,
  // or the window is gone. On the UI thread it keeps the event loop running
  // while it waits, so it never deadlocks.
  Json evaluate_js(const std::string& script, std::chrono::milliseconds timeout = kDefaultScriptTimeout);
  // Hands the script to the page and returns at once, also on the UI thread; its
  // result and any failure are dropped.
  void post_script(const std::string& script) { post_script_impl(script); }
  // Runs at document start in every frame of every later document.
  void add_document_script(const std::string& script) { add_document_script_impl(script); }
  // Sets a session cookie, HttpOnly, SameSite=Lax, path "/", for exactly that
  // host in the window's profile: no page script can read it. Before the window
  // opens it is kept and set ahead of the first load.
  void set_cookie(const std::string& host, const std::string& name, const std::string& value) {
    set_cookie_impl(host, name, value);
  }
  void navigate(const std::string& url) { navigate_impl(url); }
  void minimize() { command_impl(WindowCommand::minimize); }
  void maximize() { command_impl(WindowCommand::maximize); }
  void restore() { command_impl(WindowCommand::restore); }
  void show() { command_impl(WindowCommand::show); }
  void hide() { command_impl(WindowCommand::hide); }
  void bring_to_front() { command_impl(WindowCommand::bring_to_front); }
  // Closes the window; the closed event follows. Harmless when already closed.
  void destroy() { command_impl(WindowCommand::destroy); }
  // "maximized", "minimized", "fullscreen", "hidden" or "normal".
  std::string state() const { return state_impl(); }
  bool closed() const;
  // The address of the page shown now; empty before anything loaded.
  std::string current_url() const { return current_url_impl(); }

  // Handlers run on a worker thread, never the UI thread, one event after the
  // other in the order the events happened; one that throws is logged. Loaded
  // fires after every finished page load, failed or not; closed fires once.
  void on_shown(Handler handler);
  void on_loaded(LoadedHandler handler);
  void on_closed(Handler handler);

  // The objects behind the window; their operations never throw, and do nothing
  // (or give an empty value) once the window is gone.
  HostForm& form() { return form_impl(); }
  BrowserContainer& browser_container() { return browser_container_impl(); }
  WebViewControl& web_view() { return web_view_impl(); }

 protected:
  // Bridge calls run on `bridge_workers`, which the window's host owns.
  Window(std::string uid, WindowParams params, WorkerPool& bridge_workers);

  // Backends report their events here; delivery moves to a worker thread.
  void deliver_shown();
  void deliver_loaded(const LoadResult& result);
  void deliver_closed();
  // Queues the bridge method for the bridge workers and answers through
  // answer_call_impl with the call's id, from a worker thread; a caller outside
  // the window's bridge origins is refused without running anything. Never waits.
  void dispatch_bridge_call(std::string call_id, std::string method, Json params, const BridgeCaller& caller);
  bool bridge_allows(const BridgeCaller& caller) const;

  virtual Json evaluate_js_impl(const std::string& script, std::chrono::milliseconds timeout) = 0;
  virtual void post_script_impl(const std::string& script) = 0;
  virtual void add_document_script_impl(const std::string& script) = 0;
  virtual void set_cookie_impl(const std::string& host, const std::string& name, const std::string& value) = 0;
  virtual void navigate_impl(const std::string& url) = 0;
  virtual void command_impl(WindowCommand command) = 0;
  virtual std::string state_impl() const = 0;
  virtual std::string current_url_impl() const = 0;
  // The method's result, or the failure's text that rejects the page's Promise.
  virtual void answer_call_impl(const std::string& call_id, const Result<Json>& answer) = 0;
  virtual HostForm& form_impl() = 0;
  virtual BrowserContainer& browser_container_impl() = 0;
  virtual WebViewControl& web_view_impl() = 0;

 private:
  enum class EventKind { shown, loaded, closed };
  void add_handler(EventKind kind, Handler handler);
  void deliver(EventKind kind, const LoadResult& load = {});
  // Drains queued_events_ on one worker thread at a time.
  void run_queued_events();
  // A throw rejects the call with the exception's text.
  Result<Json> run_bridge_method(const std::string& method, const Json& params) const;

  const std::string uid_;
  const WindowParams params_;
  WorkerPool& bridge_workers_;
  mutable std::mutex mutex_;
  std::vector<Handler> shown_handlers_;
  std::vector<LoadedHandler> loaded_handlers_;
  std::vector<Handler> closed_handlers_;
  bool closed_ = false;
  std::deque<std::vector<Handler>> queued_events_;
  bool delivering_ = false;
};

using WindowSetup = std::function<void(Window&)>;

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  // Before the event loop runs, the window appears when it starts; later, at once.
  // `prepare` runs before the window opens, so handlers it hooks miss no event.
  // Throws UnsupportedOption for a parameter the backend cannot honour.
  std::shared_ptr<Window> create_window(const WindowParams& params, const WindowSetup& prepare = {}) {
    return create_window_impl(params, prepare);
  }
  // The windows not yet closed, in creation order.
  std::vector<std::shared_ptr<Window>> windows() const { return windows_impl(); }
  // Runs the event loop on the calling thread until the last window has closed.
  void run(const RunOptions& options) { run_impl(options); }

 protected:
  WindowHost() = default;
  // "<prefix>-<n>", unique for the process.
  static std::string next_uid(const std::string& prefix);

  virtual std::shared_ptr<Window> create_window_impl(const WindowParams& params, const WindowSetup& prepare) = 0;
  virtual std::vector<std::shared_ptr<Window>> windows_impl() const = 0;
  virtual void run_impl(const RunOptions& options) = 0;
};

// The host whose windows the rest of the process (the renderer) may use; null
// when the client runs without windows.
void set_active_host(std::shared_ptr<WindowHost> host);
std::shared_ptr<WindowHost> active_host();

}  // namespace ovrana::window_host
