/*
 * Implements one GTK web view window. realize runs on the UI thread and builds the content
 * manager, bridge scripts, no-select style sheet, web view and top-level window. It replays
 * scripts, cookies and the URL stored while the window did not exist yet. Operations from other
 * threads go through ui_thread: most run against view_ or content_manager_ and fall back to the
 * pending_* fields before realize. Each bridge message gets a numbered id, and its WebKit reply is
 * held in replies_ until answer_call_impl posts settle. on_destroyed fails every reply still held,
 * releases the GObjects and tells the host.
 */
#include "desktop/window_host/gtk/window.h"

#include "desktop/window_host/gtk/bridge.h"
#include "desktop/window_host/gtk/compat.h"
#include "desktop/window_host/gtk/host.h"
#include "desktop/window_host/gtk/ui_thread.h"
#include "platform/log.h"

#include <condition_variable>

namespace ovrana::window_host {

namespace {

// Injected as a user-level sheet into every frame when text_select is off.
constexpr const char* kNoSelectionStyle = "* { -webkit-user-select: none; user-select: none; }";

// The result slot shared between the engine's callback and the waiting caller. It is held by
// shared_ptr so an answer that arrives after the caller gave up still writes to live memory.
struct Evaluation {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool ok = false;
  std::string text;

  // The fields are set under the lock and waiters are notified after it is released.
  void finish(bool succeeded, const std::string& result) {
    {
      std::lock_guard lock(mutex);
      done = true;
      ok = succeeded;
      text = result;
    }
    finished.notify_all();
  }
  bool is_done() {
    std::lock_guard lock(mutex);
    return done;
  }
};

// Does nothing. Its firing only makes a blocking g_main_context_iteration return, so the deadline
// gets checked again.
gboolean wake_loop(gpointer) { return G_SOURCE_REMOVE; }

}  // namespace

// pending_url_ starts as params().url. realize loads it unless navigate_impl has replaced it
// first.
GtkHostWindow::GtkHostWindow(GtkHost& host, std::string uid, WindowParams params)
    : Window(std::move(uid), std::move(params), host.bridge_workers_),
      host_(host),
      web_view_(*this),
      pending_url_(this->params().url) {}

GtkHostWindow::~GtkHostWindow() {
  // reply_context_ exists only for bridge windows. It is kept until the object goes, because
  // settle builds reply values in it.
  if (reply_context_) g_object_unref(reply_context_);
}

void GtkHostWindow::realize(const RealizeOptions& options) {
  const WindowParams& p = params();
  // Created first because bridge registration and add_user_script need it. Whether it is set
  // decides if add_document_script_impl adds a script now or queues it.
  content_manager_ = webkit_user_content_manager_new();
  if (p.bridge) {
    reply_context_ = jsc_context_new();
    // `this` is the handler data. on_destroyed disconnects by that data before the manager is
    // released.
    gtk_compat::register_message_handler_with_reply(content_manager_, gtk_bridge::kHandlerName, gtk_bridge::kWorldName,
                                                    on_message, this);
    std::vector<std::string> names;
    // The page script receives only the method names; the methods themselves run on the host side.
    for (const auto& [name, method] : p.bridge->methods()) names.push_back(name);
    add_user_script(gtk_bridge::page_script(names));
    // The relay script goes into the bridge's own script world, while add_user_script injects into
    // the page's default world.
    WebKitUserScript* relay = webkit_user_script_new_for_world(
        gtk_bridge::relay_script().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, gtk_bridge::kWorldName, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager_, relay);
    webkit_user_script_unref(relay);
  }
  if (!p.text_select) {
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(kNoSelectionStyle, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                              WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content_manager_, sheet);
    webkit_user_style_sheet_unref(sheet);
  }
  // Scripts queued before realize are added here, after the bridge's.
  for (const auto& script : pending_scripts_) add_user_script(script);
  pending_scripts_.clear();

  // An ephemeral window gets its own context with the window's proxy; others use the host's.
  if (p.ephemeral) own_context_ = gtk_compat::make_ephemeral_web_context(p.proxy);
  view_ = gtk_compat::make_web_view(own_context_ ? own_context_ : options.context, content_manager_);
  // Cookies are replayed only now, because add_cookie finds the cookie manager through view_'s
  // context.
  for (const auto& cookie : pending_cookies_) add_cookie(cookie.host, cookie.name, cookie.value);
  pending_cookies_.clear();
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // Developer extras and console output to stdout both follow options.developer_tools.
  webkit_settings_set_enable_developer_extras(settings, options.developer_tools);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options.developer_tools);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), p.title.c_str());
  // Zero or negative sizes become 1. For example, width 0 and height 600 give a 1×600 default.
  gtk_window_set_default_size(GTK_WINDOW(window_), std::max(1, p.width), std::max(1, p.height));
  gtk_window_set_resizable(GTK_WINDOW(window_), p.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window_), !p.frameless);
  // Minimum size hints are set only when either minimum is positive; the other side then has a
  // minimum of 0.
  if (p.min_width > 0 || p.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = p.min_width;
    hints.min_height = p.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_));
  gtk_container_add(GTK_CONTAINER(window_), overlay);
  // The form gets the top-level window, and the web view as the source of pointer events.
  form_.attach(window_);
  form_.attach_pointer_source(GTK_WIDGET(view_));
  container_.attach(overlay);
  web_view_.attach(view_);
  // The same colour goes to all three layers, so nothing shows a different colour before the first
  // document paints.
  if (!p.background_color.empty()) {
    form_.set_back_color(p.background_color);
    container_.set_back_color(p.background_color);
    web_view_.set_default_background_color(p.background_color);
  }

  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  // Dragging by content applies only to frameless windows that ask for it.
  if (p.frameless && p.drag_by_content) g_signal_connect(view_, "button-press-event", G_CALLBACK(on_press), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(on_mapped), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state_changed), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroyed), this);

  // A URL takes precedence over html. html is loaded with no base URI.
  if (!pending_url_.empty()) {
    webkit_web_view_load_uri(view_, pending_url_.c_str());
  } else {
    webkit_web_view_load_html(view_, p.html.c_str(), nullptr);
  }
  // Only the overlay's children are shown here. A hidden window stays unmapped until a show
  // command.
  gtk_widget_show_all(overlay);
  if (!p.hidden) {
    gtk_widget_show(window_);
    visible_ = true;
  }
  if (options.open_inspector) webkit_web_inspector_show(webkit_web_view_get_inspector(view_));
}

void GtkHostWindow::add_user_script(const std::string& script) {
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_manager_, user_script);
  webkit_user_script_unref(user_script);
}

gboolean GtkHostWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer self) {
  auto* window = static_cast<GtkHostWindow*>(self);
  std::string message;
  // A value that is not a string leaves the message empty and is parsed like any other text.
  if (jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    message = text ? text : "";
    g_free(text);
  }
  auto call = gtk_bridge::parse_call(message);
  if (!call) {
    // Malformed calls are answered at once and never stored.
    webkit_script_message_reply_return_error_message(reply, "malformed bridge call");
    return TRUE;
  }
  // Ids count from 1 within each window. The reply is referenced so it outlives this callback
  // until settle or on_destroyed releases it.
  const std::string call_id = std::to_string(++window->next_call_);
  window->replies_[call_id] = webkit_script_message_reply_ref(reply);
  window->dispatch_bridge_call(call_id, std::move(call->method), std::move(call->params), call->caller);
  return TRUE;
}

void GtkHostWindow::answer_call_impl(const std::string& call_id, const Result<Json>& answer) {
  // The captured shared_ptr keeps the window alive until settle has run on the UI thread.
  auto self = std::static_pointer_cast<GtkHostWindow>(shared_from_this());
  const bool ok = answer.value.has_value();
  // The text is either the value as compact ASCII JSON or the error text. It is built on the
  // calling thread.
  ui_thread::post([self, call_id, ok, text = ok ? json_text::compact_ascii(*answer.value) : answer.error] {
    self->settle(call_id, ok, text);
  });
}

void GtkHostWindow::settle(const std::string& call_id, bool ok, const std::string& text) {
  const auto found = replies_.find(call_id);
  // An id that was already settled, or cleared by on_destroyed, is ignored.
  if (found == replies_.end()) return;
  WebKitScriptMessageReply* reply = found->second;
  replies_.erase(found);
  if (ok) {
    // The result goes back to the page as a string holding JSON text, not as a parsed object.
    JSCValue* value = jsc_value_new_string(reply_context_, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(reply, text.c_str());
  }
  webkit_script_message_reply_unref(reply);
}

void GtkHostWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<GtkHostWindow*>(self);
  if (event == WEBKIT_LOAD_STARTED) {
    // Cleared at each start, so a failure of an earlier load is not reported for this one.
    // on_load_failed sets it before FINISHED, and success means it is still empty.
    window->load_error_.clear();
    const gchar* uri = webkit_web_view_get_uri(view);
    window->web_view_.gtk_core().navigation_started(uri ? uri : "");
  } else if (event == WEBKIT_LOAD_FINISHED) {
    window->web_view_.gtk_core().navigation_completed({window->load_error_.empty(), window->load_error_});
    window->deliver_loaded({window->load_error_.empty(), window->load_error_});
  }
}

gboolean GtkHostWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self) {
  // Falls back to fixed text when the error has no message. FALSE leaves the signal to the other
  // handlers.
  static_cast<GtkHostWindow*>(self)->load_error_ = error && error->message ? error->message : "load failed";
  return FALSE;
}

gboolean GtkHostWindow::on_mapped(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkHostWindow*>(self);
  window->visible_ = true;
  // deliver_shown fires only on the first map, while visible_ is set on every map.
  if (!window->shown_) {
    window->shown_ = true;
    window->deliver_shown();
  }
  return FALSE;
}

gboolean GtkHostWindow::on_state_changed(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  // Stored atomically because command_impl reads it on the UI thread and state_impl may read it
  // from any thread.
  static_cast<GtkHostWindow*>(self)->window_state_ = event->new_window_state;
  return FALSE;
}

gboolean GtkHostWindow::on_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* window = static_cast<GtkHostWindow*>(self);
  // Only a single press of the primary button starts a move. Double presses and other buttons pass
  // through, and FALSE lets the press still reach the page.
  if (event->type == GDK_BUTTON_PRESS && event->button == 1) {
    gtk_window_begin_move_drag(GTK_WINDOW(window->window_), static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
  }
  return FALSE;
}

void GtkHostWindow::on_destroyed(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkHostWindow*>(self);
  // Keeps the window alive while the host erases its reference, which may be the last one.
  auto keep_alive = window->shared_from_this();
  for (auto& [id, reply] : window->replies_) {
    // Every outstanding bridge call is failed, so the page gets an answer for each one.
    webkit_script_message_reply_return_error_message(reply, "window closed");
    webkit_script_message_reply_unref(reply);
  }
  window->replies_.clear();
  if (window->content_manager_) {
    // on_message is disconnected before the manager is released, so no later message reaches this
    // window.
    g_signal_handlers_disconnect_by_data(window->content_manager_, window);
    g_object_unref(window->content_manager_);
    window->content_manager_ = nullptr;
  }
  if (window->own_context_) {
    g_object_unref(window->own_context_);
    window->own_context_ = nullptr;
  }
  // Clearing view_ and window_ makes later operations see a closed window. Commands and scripts do
  // nothing, and navigation only stores the URL.
  window->web_view_.attach(nullptr);
  window->container_.attach(nullptr);
  window->view_ = nullptr;
  window->window_ = nullptr;
  window->visible_ = false;
  window->deliver_closed();
  // The host is told last, after this window's own closed event has been delivered.
  window->host_.window_closed(window->uid());
}

Json GtkHostWindow::evaluate_js_impl(const std::string& script, std::chrono::milliseconds timeout) {
  auto evaluation = std::make_shared<Evaluation>();
  auto self = std::static_pointer_cast<GtkHostWindow>(shared_from_this());
  auto start = [self, evaluation, script] {
    // view_ is checked on the UI thread, where it can change.
    if (!self->view_) {
      evaluation->finish(false, "window is not open");
      return;
    }
    gtk_compat::evaluate_javascript(self->view_, script,
                                    [evaluation](bool ok, const std::string& text) { evaluation->finish(ok, text); });
  };
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // On the UI thread the loop that would deliver the answer is this caller's, so it starts the
  // script inline and spins the loop.
  if (ui_thread::is_current()) {
    // Waiting here would stall the very loop that delivers the answer: keep it turning.
    start();
    // With a 2000 ms timeout, the source fires after 2 s. The blocking iteration then returns even
    // if nothing else happens, and the deadline check ends the loop.
    GSource* wake = g_timeout_source_new(static_cast<guint>(timeout.count()));
    g_source_set_callback(wake, wake_loop, nullptr, nullptr);
    g_source_attach(wake, nullptr);
    while (!evaluation->is_done() && std::chrono::steady_clock::now() < deadline)
      g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(wake);
    g_source_unref(wake);
  } else {
    ui_thread::post(start);
    std::unique_lock lock(evaluation->mutex);
    // If the answer comes late, it lands in `evaluation`, which the callback keeps alive.
    evaluation->finished.wait_until(lock, deadline, [&] { return evaluation->done; });
  }
  std::lock_guard lock(evaluation->mutex);
  // There are three failures: no answer by the deadline, the engine's error text, and a result
  // that is not JSON.
  if (!evaluation->done) throw ScriptError("script did not answer within " + std::to_string(timeout.count()) + " ms");
  if (!evaluation->ok) throw ScriptError(evaluation->text);
  auto value = json_text::parse(evaluation->text);
  if (!value) throw ScriptError("script result is not JSON");
  return *value;
}

void GtkHostWindow::post_script_impl(const std::string& script) {
  auto self = std::static_pointer_cast<GtkHostWindow>(shared_from_this());
  ui_thread::post([self, script] {
    // The script runs without waiting, and its result is dropped.
    if (self->view_) gtk_compat::evaluate_javascript(self->view_, script, [](bool, const std::string&) {});
  });
}

void GtkHostWindow::add_document_script_impl(const std::string& script) {
  ui_thread::run_and_wait([&] {
    if (content_manager_)
      add_user_script(script);
    else
      pending_scripts_.push_back(script);
  });
}

void GtkHostWindow::add_cookie(const std::string& host, const std::string& name, const std::string& value) {
  WebKitCookieManager* manager = webkit_web_context_get_cookie_manager(webkit_web_view_get_context(view_));
  // A domain without a leading dot makes a host-only cookie.
  SoupCookie* cookie = soup_cookie_new(name.c_str(), value.c_str(), host.c_str(), "/", -1);
  soup_cookie_set_http_only(cookie, TRUE);
  soup_cookie_set_same_site_policy(cookie, SOUP_SAME_SITE_POLICY_LAX);
  webkit_cookie_manager_add_cookie(manager, cookie, nullptr, nullptr, nullptr);
  soup_cookie_free(cookie);
}

void GtkHostWindow::set_cookie_impl(const std::string& host, const std::string& name, const std::string& value) {
  // Before realize, the cookie is queued and set once the view exists.
  ui_thread::run_and_wait([&] {
    if (view_)
      add_cookie(host, name, value);
    else
      pending_cookies_.push_back({host, name, value});
  });
}

void GtkHostWindow::navigate_impl(const std::string& url) {
  ui_thread::run_and_wait([&] {
    // Before realize, the URL replaces what realize will load.
    if (view_)
      webkit_web_view_load_uri(view_, url.c_str());
    else
      pending_url_ = url;
  });
}

void GtkHostWindow::command_impl(WindowCommand command) {
  ui_thread::run_and_wait([&] {
    // Once destroyed, window_ is null and every command is ignored.
    if (!window_) return;
    GtkWindow* window = GTK_WINDOW(window_);
    switch (command) {
      case WindowCommand::minimize: gtk_window_iconify(window); break;
      case WindowCommand::maximize: gtk_window_maximize(window); break;
      case WindowCommand::restore: {
        // Restore undoes each of minimized, maximized and fullscreen that is currently set.
        const unsigned state = window_state_;
        if (state & GDK_WINDOW_STATE_ICONIFIED) gtk_window_deiconify(window);
        if (state & GDK_WINDOW_STATE_MAXIMIZED) gtk_window_unmaximize(window);
        if (state & GDK_WINDOW_STATE_FULLSCREEN) gtk_window_unfullscreen(window);
        break;
      }
      case WindowCommand::show:
        gtk_widget_show(window_);
        // present raises the window as well as showing it.
        gtk_window_present(window);
        visible_ = true;
        break;
      case WindowCommand::hide:
        gtk_widget_hide(window_);
        visible_ = false;
        break;
      case WindowCommand::bring_to_front: gtk_window_present(window); break;
      // Destroying the widget fires on_destroyed, which does the cleanup.
      case WindowCommand::destroy: gtk_widget_destroy(window_); break;
    }
  });
}

std::string GtkHostWindow::current_url_impl() const {
  std::string url;
  // Gives an empty string when the window is not open, has no URI, or the UI thread did not run
  // the action in time.
  ui_thread::run_and_wait([&] {
    const gchar* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    if (uri) url = uri;
  });
  return url;
}

std::string GtkHostWindow::state_impl() const {
  // Reads only atomics, so it needs no trip to the UI thread. The order gives fullscreen over
  // minimized over maximized over hidden, so maximized plus fullscreen reports "fullscreen".
  const unsigned state = window_state_;
  if (state & GDK_WINDOW_STATE_FULLSCREEN) return "fullscreen";
  if (state & GDK_WINDOW_STATE_ICONIFIED) return "minimized";
  if (state & GDK_WINDOW_STATE_MAXIMIZED) return "maximized";
  if (!visible_) return "hidden";
  return "normal";
}

}  // namespace ovrana::window_host
