#pragma once
// An in-memory window host for tests of the code above it: it records every call,
// refuses the options it is told to, answers scripts through a scripted handler,
// and lets a test play the page's side (events, bridge calls).
#include "desktop/window_host/window_host.h"

#include <condition_variable>
#include <functional>
#include <set>

namespace ovrana::window_host {

class FakeHost;

// The answer a page would get to one bridge call.
struct BridgeReply {
  bool settled = false;
  bool resolved = false;
  Json result;
  std::string error;
};

class FakeWindow : public Window {
 public:
  FakeWindow(FakeHost& host, std::string uid, WindowParams params);
  ~FakeWindow() override;

  // The page's side.
  void simulate_shown() { deliver_shown(); }
  void simulate_loaded(const LoadResult& result = {}) { deliver_loaded(result); }
  // The web view's navigation events, one at a time.
  void simulate_navigation_starting(const std::string& uri);
  void simulate_navigation_completed(const NavigationCompleted& result);
  // Calls a bridge method as a page script of `caller` would and waits for its answer.
  BridgeReply call_bridge(const std::string& method, const Json& params, const BridgeCaller& caller = {},
                          std::chrono::milliseconds timeout = std::chrono::seconds(5));

  std::vector<std::string> document_scripts() const;

 protected:
  Json evaluate_js_impl(const std::string& script, std::chrono::milliseconds timeout) override;
  void post_script_impl(const std::string& script) override;
  void add_document_script_impl(const std::string& script) override;
  void set_cookie_impl(const std::string& host, const std::string& name, const std::string& value) override;
  void navigate_impl(const std::string& url) override;
  void command_impl(WindowCommand command) override;
  std::string state_impl() const override;
  std::string current_url_impl() const override;
  void answer_call_impl(const std::string& call_id, const Result<Json>& answer) override;
  HostForm& form_impl() override;
  BrowserContainer& browser_container_impl() override;
  WebViewControl& web_view_impl() override;

 private:
  struct Parts;
  void record(const std::string& call, Json detail = Json::object()) const;
  void set_state(const std::string& state);

  FakeHost& host_;
  mutable std::mutex mutex_;
  std::condition_variable replies_changed_;
  std::map<std::string, BridgeReply> replies_;
  unsigned next_call_ = 0;
  std::string state_;
  std::string url_;
  std::vector<std::string> document_scripts_;
  std::unique_ptr<Parts> parts_;
};

class FakeHost : public WindowHost {
 public:
  using ScriptHandler = std::function<Json(const FakeWindow& window, const std::string& script)>;

  FakeHost();
  ~FakeHost() override;

  // create_window throws UnsupportedOption while a refused option is in use:
  // "frameless", "bridge", "hidden", "html", "min_size".
  void refuse_option(const std::string& option);
  // Answers evaluate_js; may throw ScriptError. Without one, scripts give null.
  void set_script_handler(ScriptHandler handler);

  // Every call made on the host and its windows, in order, as
  // {"call": name, "window": uid, ...details}.
  std::vector<Json> calls() const;
  std::vector<std::string> call_names() const;
  std::optional<RunOptions> last_run_options() const;

 protected:
  std::shared_ptr<Window> create_window_impl(const WindowParams& params, const WindowSetup& prepare) override;
  std::vector<std::shared_ptr<Window>> windows_impl() const override;
  void run_impl(const RunOptions& options) override;

 private:
  friend class FakeWindow;
  void record(Json call) const;
  void window_closed(const std::string& uid);
  Json run_script(const FakeWindow& window, const std::string& script) const;

  mutable std::mutex mutex_;
  std::condition_variable windows_changed_;
  std::set<std::string> refused_;
  ScriptHandler script_handler_;
  std::vector<std::shared_ptr<FakeWindow>> windows_;
  std::optional<RunOptions> run_options_;
  mutable std::mutex calls_mutex_;
  mutable std::vector<Json> calls_;
  // Last, so it is joined before the rest of the host goes: calls under way still record.
  WorkerPool bridge_workers_{kBridgeWorkers};
};

}  // namespace ovrana::window_host
