/*
 * Implements the test window host: FakeHost creates FakeWindow objects, and each window owns a
 * fake form, container and web view whose changes pass through one recorder into the host's
 * ordered calls log. Windows keep their state, URL, document scripts and pending bridge replies
 * under their own mutex. The host keeps its window list, refused options, script handler and run
 * options under another. The host's handler answers scripts synchronously, and navigation events
 * go straight to the registered handlers. call_bridge blocks until answer_call_impl settles the
 * reply, and run_impl blocks until destroy commands have emptied the window list through
 * window_closed.
 */
#include "desktop/window_host/fake/fake_host.h"

#include "desktop/window_host/guarded.h"

namespace ovrana::window_host {

namespace {

using Recorder = std::function<void(const std::string&, Json)>;

// A colour of one of the window's objects, each change recorded as `call`.
class RecordedColor {
 public:
  RecordedColor(Recorder record, std::string call) : record_(std::move(record)), call_(std::move(call)) {}
  std::string get() const {
    std::lock_guard lock(mutex_);
    return color_;
  }
  // Records before storing, and does so on every call even when the colour is unchanged; the
  // recorder runs outside the lock.
  void set(const std::string& color) {
    record_(call_, {{"color", color}});
    std::lock_guard lock(mutex_);
    color_ = color;
  }

 private:
  Recorder record_;
  std::string call_;
  mutable std::mutex mutex_;
  // This is the colour get returns until set is first called.
  std::string color_ = "#ffffff";
};

// The fake has no UI thread of its own: work "posted" to it runs at once.
class FakeForm : public HostForm {
 public:
  explicit FakeForm(Recorder record) : record_(record), back_color_(record, "form.set_back_color") {}

  // The object's address serves as the handle, so each live fake has a distinct one.
  std::uintptr_t handle() const override { return reinterpret_cast<std::uintptr_t>(this); }
  bool invoke_required() const override { return false; }
  // Hands the action to tolerated with a description and returns its result; invoke_required is
  // always false here, so callers never need to post.
  bool invoke(const Action& action) override {
    record_("form.invoke", Json::object());
    return tolerated("action invoked on a fake form", action);
  }
  void begin_invoke(Action action) override {
    record_("form.begin_invoke", Json::object());
    tolerated("action posted to a fake form", action);
  }
  std::string back_color() const override { return back_color_.get(); }
  void set_back_color(const std::string& color) override { back_color_.set(color); }
  Size client_size() const override {
    std::lock_guard lock(mutex_);
    return size_;
  }
  Point point_to_screen(Point p) const override {
    std::lock_guard lock(mutex_);
    return {location_.x + p.x, location_.y + p.y};
  }
  // Records, stores the new bounds, then fires the move handlers and then the resize handlers on
  // every call, even if nothing changed.
  void set_bounds(Point location, Size size) override {
    record_("form.set_bounds", {{"x", location.x}, {"y", location.y}, {"width", size.width}, {"height", size.height}});
    {
      std::lock_guard lock(mutex_);
      location_ = location;
      size_ = size;
    }
    fire(move_handlers_);
    fire(resize_handlers_);
  }
  bool visible() const override {
    std::lock_guard lock(mutex_);
    return visible_;
  }
  // Every call is recorded, but the visible-changed handlers fire only when the value actually
  // flips; the early return also releases the lock.
  void set_visible(bool visible) override {
    record_("form.set_visible", {{"visible", visible}});
    {
      std::lock_guard lock(mutex_);
      if (visible_ == visible) return;
      visible_ = visible;
    }
    fire(visible_handlers_);
  }
  void bring_to_front() override { record_("form.bring_to_front", Json::object()); }
  void set_label(const std::string& text, const std::string& color, const std::string& font_family,
                 int points) override {
    record_("form.set_label", {{"text", text}, {"color", color}, {"font", font_family}, {"points", points}});
  }
  // Logs create_owned_form followed by add_owned_form, since it goes through the public add; the
  // new form shares this form's recorder.
  std::shared_ptr<HostForm> create_owned_form() override {
    record_("form.create_owned_form", Json::object());
    auto form = std::make_shared<FakeForm>(record_);
    add_owned_form(form);
    return form;
  }
  void add_owned_form(const std::shared_ptr<HostForm>& form) override {
    record_("form.add_owned_form", Json::object());
    std::lock_guard lock(mutex_);
    owned_.push_back(form);
  }
  std::vector<std::shared_ptr<HostForm>> owned_forms() const override {
    std::lock_guard lock(mutex_);
    return owned_;
  }
  void on_move(Handler handler) override { add(move_handlers_, std::move(handler)); }
  void on_resize(Handler handler) override { add(resize_handlers_, std::move(handler)); }
  void on_visible_changed(Handler handler) override { add(visible_handlers_, std::move(handler)); }

  // Not part of HostForm: sets the size without recording or firing resize handlers, and the
  // window's constructor uses it for the initial size.
  void set_size(Size size) {
    std::lock_guard lock(mutex_);
    size_ = size;
  }

 private:
  void add(std::vector<Handler>& handlers, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers.push_back(std::move(handler));
  }
  // Copies the handlers under the lock and calls them after releasing it. A handler may therefore
  // register further handlers or call back into this form without deadlocking on the non-recursive
  // mutex. Handlers added while firing wait for the next event.
  void fire(const std::vector<Handler>& handlers) {
    std::vector<Handler> copy;
    {
      std::lock_guard lock(mutex_);
      copy = handlers;
    }
    for (const auto& handler : copy) handler();
  }

  Recorder record_;
  RecordedColor back_color_;
  mutable std::mutex mutex_;
  Point location_;
  Size size_;
  bool visible_ = true;
  std::vector<std::shared_ptr<HostForm>> owned_;
  std::vector<Handler> move_handlers_, resize_handlers_, visible_handlers_;
};

class FakeContainer : public BrowserContainer {
 public:
  // Only its colour is modelled, and colour changes are recorded as container.set_back_color.
  explicit FakeContainer(Recorder record) : back_color_(std::move(record), "container.set_back_color") {}
  std::uintptr_t handle() const override { return reinterpret_cast<std::uintptr_t>(this); }
  std::string back_color() const override { return back_color_.get(); }
  void set_back_color(const std::string& color) override { back_color_.set(color); }

 private:
  RecordedColor back_color_;
};

class FakeCore : public WebViewCore {
 public:
  FakeCore(Recorder record, Window& window) : record_(std::move(record)), window_(window) {}
  // Not recorded here; the script is forwarded to the owning window's add_document_script instead
  // of being kept in the core.
  void add_script_to_execute_on_document_created(const std::string& script) override {
    window_.add_document_script(script);
  }
  void on_navigation_starting(std::function<void(const NavigationStarting&)> handler) override {
    record_("core.on_navigation_starting", Json::object());
    std::lock_guard lock(mutex_);
    starting_.push_back(std::move(handler));
  }
  void on_navigation_completed(std::function<void(const NavigationCompleted&)> handler) override {
    record_("core.on_navigation_completed", Json::object());
    std::lock_guard lock(mutex_);
    completed_.push_back(std::move(handler));
  }
  WebViewSettings settings() const override {
    std::lock_guard lock(mutex_);
    return settings_;
  }
  void set_settings(const WebViewSettings& settings) override {
    record_("core.set_settings", Json::object());
    std::lock_guard lock(mutex_);
    settings_ = settings;
  }
  // Simulates a whole navigation: the starting handlers run for uri, then the completed handlers
  // run with {true, ""}.
  void navigation(const std::string& uri) {
    starting(uri);
    completed({true, ""});
  }
  // Uses the same copy-then-call pattern as FakeForm::fire, so a handler can register another one
  // without deadlock.
  void starting(const std::string& uri) {
    std::vector<std::function<void(const NavigationStarting&)>> handlers;
    {
      std::lock_guard lock(mutex_);
      handlers = starting_;
    }
    for (const auto& handler : handlers) handler({uri});
  }
  void completed(const NavigationCompleted& result) {
    std::vector<std::function<void(const NavigationCompleted&)>> handlers;
    {
      std::lock_guard lock(mutex_);
      handlers = completed_;
    }
    for (const auto& handler : handlers) handler(result);
  }

 private:
  Recorder record_;
  Window& window_;
  mutable std::mutex mutex_;
  // The fake's engine offers the caption-region setting, switched off.
  WebViewSettings settings_{.non_client_region_support = false};
  std::vector<std::function<void(const NavigationStarting&)>> starting_;
  std::vector<std::function<void(const NavigationCompleted&)>> completed_;
};

class FakeWebView : public WebViewControl {
 public:
  FakeWebView(const Recorder& record, Window& window)
      : background_(record, "web_view.set_default_background_color"), core_(record, window) {}
  std::uintptr_t handle() const override { return reinterpret_cast<std::uintptr_t>(this); }
  std::string default_background_color() const override { return background_.get(); }
  void set_default_background_color(const std::string& color) override { background_.set(color); }
  // The core is a member, so the pointer stays valid as long as this web view lives.
  WebViewCore* core() override { return &core_; }
  FakeCore& fake_core() { return core_; }

 private:
  RecordedColor background_;
  FakeCore core_;
};

}  // namespace

// Owns the three fakes; each records through the same recorder, which forwards to
// FakeWindow::record and so to the host's log.
struct FakeWindow::Parts {
  Parts(const Recorder& record, Window& window) : form(record), container(record), web_view(record, window) {}
  FakeForm form;
  FakeContainer container;
  FakeWebView web_view;
};

// The parameters have been moved into the base, so they are read back through params(); the
// initial state is "hidden" or "normal".
FakeWindow::FakeWindow(FakeHost& host, std::string uid, WindowParams params)
    : Window(std::move(uid), std::move(params), host.bridge_workers_),
      host_(host),
      state_(this->params().hidden ? "hidden" : "normal"),
      url_(this->params().url) {
  // The recorder captures this, which holds because parts_ belongs to the window and is destroyed
  // with it.
  parts_ =
      std::make_unique<Parts>([this](const std::string& call, Json detail) { record(call, std::move(detail)); }, *this);
  // The initial size is set without a log entry. A non-empty background colour goes through
  // set_back_color, so it appears in calls() as form.set_back_color.
  parts_->form.set_size({this->params().width, this->params().height});
  if (!this->params().background_color.empty()) {
    parts_->form.set_back_color(this->params().background_color);
  }
}

FakeWindow::~FakeWindow() = default;

// Builds {call, window, ...detail}. Detail keys are merged afterwards, so a detail named call or
// window would replace those fields. For example, record("navigate", {{"url", "a"}}) gives
// {"call":"navigate","window":uid,"url":"a"}.
void FakeWindow::record(const std::string& call, Json detail) const {
  Json entry = {{"call", call}, {"window", uid()}};
  for (auto& [key, value] : detail.items()) entry[key] = value;
  host_.record(std::move(entry));
}

void FakeWindow::set_state(const std::string& state) {
  std::lock_guard lock(mutex_);
  state_ = state;
}

BridgeReply FakeWindow::call_bridge(const std::string& method, const Json& params, const BridgeCaller& caller,
                                    std::chrono::milliseconds timeout) {
  // Ids count up from 1 per window. The reply slot is created unsettled before dispatch, so an
  // answer that arrives before the wait starts is still seen.
  std::string id;
  {
    std::lock_guard lock(mutex_);
    id = std::to_string(++next_call_);
    replies_[id] = BridgeReply{};
  }
  dispatch_bridge_call(id, method, params, caller);
  std::unique_lock lock(mutex_);
  // Wakes when answer_call_impl settles this id or when the timeout passes; on timeout the
  // returned reply still has settled false. The slot is erased either way.
  replies_changed_.wait_for(lock, timeout, [&] { return replies_[id].settled; });
  BridgeReply reply = replies_[id];
  replies_.erase(id);
  return reply;
}

std::vector<std::string> FakeWindow::document_scripts() const {
  std::lock_guard lock(mutex_);
  return document_scripts_;
}

std::string FakeWindow::current_url_impl() const {
  std::lock_guard lock(mutex_);
  return url_;
}

Json FakeWindow::evaluate_js_impl(const std::string& script, std::chrono::milliseconds timeout) {
  // The timeout is only recorded. The host's handler runs synchronously on this thread, and its
  // result or exception goes straight to the caller.
  record("evaluate_js", {{"script", script}, {"timeout_ms", timeout.count()}});
  return host_.run_script(*this, script);
}

void FakeWindow::post_script_impl(const std::string& script) {
  record("post_script", {{"script", script}});
  // As a page's: the answer and any failure stay with the page.
  tolerated("script posted to " + uid(), [&] { host_.run_script(*this, script); });
}

void FakeWindow::add_document_script_impl(const std::string& script) {
  record("add_document_script", {{"script", script}});
  std::lock_guard lock(mutex_);
  document_scripts_.push_back(script);
}

void FakeWindow::set_cookie_impl(const std::string& host, const std::string& name, const std::string& value) {
  record("set_cookie", {{"host", host}, {"name", name}, {"value", value}});
}

// The URL is stored before the core fires its events, so navigation handlers already see the new
// current URL.
void FakeWindow::navigate_impl(const std::string& url) {
  record("navigate", {{"url", url}});
  {
    std::lock_guard lock(mutex_);
    url_ = url;
  }
  parts_->web_view.fake_core().navigation(url);
}

void FakeWindow::command_impl(WindowCommand command) {
  switch (command) {
    case WindowCommand::minimize:
      record("minimize");
      set_state("minimized");
      break;
    case WindowCommand::maximize:
      record("maximize");
      set_state("maximized");
      break;
    case WindowCommand::restore:
      record("restore");
      set_state("normal");
      break;
    case WindowCommand::show:
      record("show");
      // Like the GTK host's present: a hidden or minimised window comes back, a maximised one stays so.
      if (state() != "maximized" && state() != "fullscreen") set_state("normal");
      break;
    case WindowCommand::hide:
      record("hide");
      set_state("hidden");
      break;
    case WindowCommand::bring_to_front: record("bring_to_front"); break;
    case WindowCommand::destroy:
      record("destroy");
      // Destroy is recorded on every call but acts only once: it delivers the closed event, then
      // removes the window from the host, which can end a blocked run.
      if (closed()) return;
      deliver_closed();
      host_.window_closed(uid());
      break;
  }
}

std::string FakeWindow::state_impl() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void FakeWindow::answer_call_impl(const std::string& call_id, const Result<Json>& answer) {
  {
    std::lock_guard lock(mutex_);
    // settled lets call_bridge's wait end, and resolved tells whether a value was given, with the
    // result defaulting to null; notify_all runs after the lock is released.
    replies_[call_id] = BridgeReply{true, answer.value.has_value(), answer.value.value_or(nullptr), answer.error};
  }
  replies_changed_.notify_all();
}

void FakeWindow::simulate_navigation_starting(const std::string& uri) { parts_->web_view.fake_core().starting(uri); }

void FakeWindow::simulate_navigation_completed(const NavigationCompleted& result) {
  parts_->web_view.fake_core().completed(result);
}

HostForm& FakeWindow::form_impl() { return parts_->form; }
BrowserContainer& FakeWindow::browser_container_impl() { return parts_->container; }
WebViewControl& FakeWindow::web_view_impl() { return parts_->web_view; }

FakeHost::FakeHost() = default;
FakeHost::~FakeHost() = default;

void FakeHost::refuse_option(const std::string& option) {
  std::lock_guard lock(mutex_);
  refused_.insert(option);
}

void FakeHost::set_script_handler(ScriptHandler handler) {
  std::lock_guard lock(mutex_);
  script_handler_ = std::move(handler);
}

// Returns a copy, so a test can read it while windows keep recording under calls_mutex_.
std::vector<Json> FakeHost::calls() const {
  std::lock_guard lock(calls_mutex_);
  return calls_;
}

std::vector<std::string> FakeHost::call_names() const {
  std::vector<std::string> names;
  // Every entry carries a call field, since both record paths put one in.
  for (const auto& call : calls()) names.push_back(call["call"].get<std::string>());
  return names;
}

std::optional<RunOptions> FakeHost::last_run_options() const {
  std::lock_guard lock(mutex_);
  return run_options_;
}

void FakeHost::record(Json call) const {
  std::lock_guard lock(calls_mutex_);
  calls_.push_back(std::move(call));
}

std::shared_ptr<Window> FakeHost::create_window_impl(const WindowParams& params, const WindowSetup& prepare) {
  // These are the options in use, named as refuse_option takes them; html counts only when no url
  // is given.
  const std::vector<std::pair<std::string, bool>> in_use = {
      {"frameless", params.frameless},
      {"bridge", params.bridge != nullptr},
      {"hidden", params.hidden},
      {"html", params.url.empty() && !params.html.empty()},
      {"min_size", params.min_width > 0 || params.min_height > 0},
  };
  // Logged before the refusal check, so a refused attempt still appears in calls().
  record({{"call", "create_window"},
          {"title", params.title},
          {"url", params.url},
          {"frameless", params.frameless},
          {"bridge", params.bridge != nullptr},
          {"hidden", params.hidden},
          {"background_color", params.background_color},
          {"drag_by_content", params.drag_by_content}});
  {
    std::lock_guard lock(mutex_);
    for (const auto& [option, used] : in_use) {
      // Throws before any uid or window is made.
      if (used && refused_.count(option)) throw UnsupportedOption("the fake host does not support " + option);
    }
  }
  auto window = std::make_shared<FakeWindow>(*this, next_uid("fake"), params);
  // prepare runs before the window joins the list, so windows() does not list it yet and run
  // cannot be woken by it.
  if (prepare) prepare(*window);
  std::lock_guard lock(mutex_);
  windows_.push_back(window);
  windows_changed_.notify_all();
  return window;
}

std::vector<std::shared_ptr<Window>> FakeHost::windows_impl() const {
  std::lock_guard lock(mutex_);
  return {windows_.begin(), windows_.end()};
}

void FakeHost::run_impl(const RunOptions& options) {
  record({{"call", "run"},
          {"debug", options.debug},
          {"private_mode", options.private_mode},
          {"storage_path", options.storage_path.string()}});
  // Returns at once if no window is open; otherwise it blocks until window_closed empties the
  // list.
  std::unique_lock lock(mutex_);
  run_options_ = options;
  windows_changed_.wait(lock, [this] { return windows_.empty(); });
}

void FakeHost::window_closed(const std::string& uid) {
  {
    std::lock_guard lock(mutex_);
    // Matches by uid; an unknown uid removes nothing but still wakes run's wait to check again.
    std::erase_if(windows_, [&](const auto& window) { return window->uid() == uid; });
  }
  windows_changed_.notify_all();
}

Json FakeHost::run_script(const FakeWindow& window, const std::string& script) const {
  ScriptHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = script_handler_;
  }
  // The handler was copied under the lock and is called outside it, so it may call back into the
  // host; without a handler the result is null.
  return handler ? handler(window, script) : Json(nullptr);
}

}  // namespace ovrana::window_host
