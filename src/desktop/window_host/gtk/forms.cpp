/*
 * Implements the GTK host form, browser container and web view control behind the window host
 * interfaces. Public methods that touch GTK run their work through ui_thread::run_and_wait.
 * Registered callbacks are kept in vectors under a mutex and run from GTK signal handlers on a
 * copy, so none runs with the lock held. GtkForm::attach connects the top-level window's signals
 * to static handlers that receive the form as user data: configure events are compared with the
 * last location and size to fire move and resize handlers and to repeat a size request the desktop
 * did not honour. Presses and motion over the attached view go first to hooks that may consume
 * them, with double-clicks paired by second_click. GtkWebViewCore hands document scripts to Window
 * and relays navigation events from the view's load signals.
 */
#include "desktop/window_host/gtk/forms.h"

#include "desktop/window_host/gtk/compat.h"
#include "desktop/window_host/gtk/ui_thread.h"
#include "desktop/window_host/guarded.h"
#include "desktop/window_host/window_host.h"

#include <cmath>
#include <utility>

namespace ovrana::window_host {

namespace {

// Appends under the lock; the same callback registered twice runs twice.
template <typename Callback>
void keep(std::mutex& mutex, std::vector<Callback>& callbacks, Callback callback) {
  std::lock_guard lock(mutex);
  callbacks.push_back(std::move(callback));
}

// Calls each callback through `call` on a copy taken under the lock, so a callback
// may add others; one that throws is logged and the rest still run. They run on
// the UI thread, from GTK's signal handlers, which an exception must not reach.
template <typename Callback, typename Call>
void run_each(std::mutex& mutex, const std::vector<Callback>& callbacks, std::string_view what, const Call& call) {
  std::vector<Callback> copy;
  {
    std::lock_guard lock(mutex);
    // Handlers run after the lock is released, because std::mutex is not recursive and a handler
    // that registered another would otherwise deadlock; anything added during the loop runs from
    // the next event on.
    copy = callbacks;
  }
  for (const auto& callback : copy) tolerated(what, [&] { call(callback); });
}

void run_handlers(std::mutex& mutex, const std::vector<Handler>& handlers) {
  run_each(mutex, handlers, "form event handler", [](const Handler& handler) { handler(); });
}

// True when any hook consumed the event.
bool run_hooks(std::mutex& mutex, const std::vector<PointerHook>& hooks, const PointerEvent& event) {
  bool consumed = false;
  // The hook is called before `|| consumed`, so every hook still runs after an earlier one
  // consumed the event.
  run_each(mutex, hooks, "pointer hook", [&](const PointerHook& hook) { consumed = hook(event) || consumed; });
  return consumed;
}

}  // namespace

std::string WidgetBackground::color() const {
  std::lock_guard lock(mutex_);
  return color_;
}

// A null widget or an unparsable colour changes nothing, and color_ keeps its old value. The
// provider is created on the first successful call and reused; each later call only reloads its
// CSS.
void WidgetBackground::apply(GtkWidget* widget, const std::string& color) {
  GdkRGBA rgba;
  if (!widget || !gtk_compat::parse_color(color, &rgba)) return;
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  std::lock_guard lock(mutex_);
  if (!provider_) {
    provider_ = gtk_css_provider_new();
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(provider_), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  // For example, "#202020" becomes "* { background-color: #202020; }".
  const std::string css = "* { background-color: " + color + "; }";
  gtk_css_provider_load_from_data(provider_, css.c_str(), -1, nullptr);
  color_ = color;
}

GtkForm::~GtkForm() = default;

void GtkForm::attach(GtkWidget* window) {
  window_ = window;
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window, "show", G_CALLBACK(on_shown_or_hidden), this);
  g_signal_connect(window, "hide", G_CALLBACK(on_shown_or_hidden), this);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), this);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroyed), this);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), this);
}

void GtkForm::attach_pointer_source(GtkWidget* view) {
  pointer_view_ = view;
  // Without these event masks the view would not deliver press and motion events to the handlers
  // below.
  gtk_widget_add_events(view, GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), this);
}

gboolean GtkForm::on_button(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* form = static_cast<GtkForm*>(self);
  // GTK's double and triple presses come right after the plain press they complete: they go where it went.
  if (event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS)
    return form->last_press_consumed_ ? TRUE : FALSE;
  // Releases and any other button events pass through to the view untouched.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  // Pairing runs on every plain press, including presses no hook consumes, so the double-click
  // state follows all presses.
  const PointerEvent press{event->x_root, event->y_root, event->button, event->time, form->second_click(*event)};
  // Stored so that GTK's 2- and 3-button events following this press are consumed or passed
  // through the same way.
  form->last_press_consumed_ = run_hooks(form->mutex_, form->press_hooks_, press);
  return form->last_press_consumed_ ? TRUE : FALSE;
}

bool GtkForm::second_click(const GdkEventButton& press) {
  // If there are no default settings, the fallback values are 400 ms and 5 pixels.
  gint time_ms = 400, distance = 5;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-double-click-time", &time_ms, "gtk-double-click-distance", &distance, nullptr);
  // Example with the defaults: a press at t=1000 at (10,10) is left unpaired; a press of the same
  // button at t=1300 at (13,12) lies within 400 ms and 5 px, so it counts as second and clears the
  // pair; a third press at t=1500 finds nothing unpaired and starts a new pair.
  const bool second = unpaired_press_ && unpaired_press_->button == press.button &&
                      press.time - unpaired_press_->time <= static_cast<guint32>(time_ms) &&
                      std::abs(press.x_root - unpaired_press_->x_root) <= distance &&
                      std::abs(press.y_root - unpaired_press_->y_root) <= distance;
  if (second) {
    unpaired_press_.reset();
  } else {
    unpaired_press_ = PointerEvent{press.x_root, press.y_root, press.button, press.time, false};
  }
  return second;
}

gboolean GtkForm::on_motion(GtkWidget*, GdkEventMotion* event, gpointer self) {
  auto* form = static_cast<GtkForm*>(self);
  // Motion carries button 0 and never counts as a double press.
  const PointerEvent motion{event->x_root, event->y_root, 0, event->time, false};
  return run_hooks(form->mutex_, form->motion_hooks_, motion) ? TRUE : FALSE;
}

gboolean GtkForm::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* form = static_cast<GtkForm*>(self);
  const bool maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  const bool iconified = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
  // A maximise or iconify answer comes with the desktop's own size, so a pending request is
  // dropped instead of being repeated against it.
  if (maximized || iconified) form->asked_size_.reset();
  run_each(form->mutex_, form->state_hooks_, "window state hook",
           [&](const StateHook& hook) { hook(maximized, iconified); });
  return FALSE;
}

void GtkForm::on_pointer_press(PointerHook hook) { keep(mutex_, press_hooks_, std::move(hook)); }

void GtkForm::on_pointer_motion(PointerHook hook) { keep(mutex_, motion_hooks_, std::move(hook)); }

void GtkForm::on_state_changed(StateHook hook) { keep(mutex_, state_hooks_, std::move(hook)); }

void GtkForm::begin_move_drag(const PointerEvent& press) {
  if (!window_) return;
  // The user's drag decides the size now; without the reset, on_configure would ask again for the
  // size set by the last set_bounds.
  asked_size_.reset();
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                             static_cast<gint>(press.y_root), press.time);
}

void GtkForm::begin_resize_drag(GdkWindowEdge edge, const PointerEvent& press) {
  if (!window_) return;
  asked_size_.reset();
  gtk_window_begin_resize_drag(GTK_WINDOW(window_), edge, static_cast<gint>(press.button),
                               static_cast<gint>(press.x_root), static_cast<gint>(press.y_root), press.time);
}

ScreenRect GtkForm::window_rect() const {
  ScreenRect rect;
  ui_thread::run_and_wait([&] {
    GdkWindow* window = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (!window) return;
    GdkRectangle extents;
    gdk_window_get_frame_extents(window, &extents);
    rect = {extents.x, extents.y, extents.width, extents.height};
    // While the desktop wraps a new window in its frame, the frame can be smaller than the window
    // for a moment; no configure event follows when the window keeps its size and place.
    const int width = gdk_window_get_width(window), height = gdk_window_get_height(window);
    // Checked after the frame extents are read, and taken only when the frame is smaller than the
    // window itself.
    if (extents.width < width || extents.height < height) {
      gdk_window_get_origin(window, &rect.x, &rect.y);
      rect.width = width;
      rect.height = height;
    }
  });
  return rect;
}

void GtkForm::set_keep_above(bool above) {
  ui_thread::run_and_wait([&] {
    // Stored even when there is no window yet, so on_mapped can apply it once a window is attached
    // and mapped.
    keep_above_ = above;
    if (window_) gtk_window_set_keep_above(GTK_WINDOW(window_), above);
  });
}

void GtkForm::set_pointer_cursor(const std::string& name) {
  if (!window_) return;
  GdkDisplay* display = gtk_widget_get_display(window_);
  // An empty name passes a null cursor, which makes the GDK window inherit its parent's cursor;
  // the windows keep their own references, so the local one is released below.
  GdkCursor* cursor = name.empty() ? nullptr : gdk_cursor_new_from_name(display, name.c_str());
  for (GtkWidget* widget : {window_, pointer_view_}) {
    GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
    if (window) gdk_window_set_cursor(window, cursor);
  }
  if (cursor) g_object_unref(cursor);
}

gboolean GtkForm::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* form = static_cast<GtkForm*>(self);
  bool moved = false, resized = false;
  {
    std::lock_guard lock(form->mutex_);
    // last_location_ and last_size_ start at -1, so the first configure event normally counts as
    // both a move and a resize.
    moved = event->x != form->last_location_.x || event->y != form->last_location_.y;
    resized = event->width != form->last_size_.width || event->height != form->last_size_.height;
    form->last_location_ = {event->x, event->y};
    form->last_size_ = {event->width, event->height};
  }
  // The pending request is taken and cleared either way, so it is repeated at most once per
  // set_bounds.
  if (const auto asked = std::exchange(form->asked_size_, std::nullopt);
      asked && (asked->width != event->width || asked->height != event->height)) {
    // GTK already counts the size as asked for and would drop the same request again.
    if (GdkWindow* window = gtk_widget_get_window(form->window_))
      gdk_window_resize(window, asked->width, asked->height);
  }
  // Run after the lock above is released; run_handlers takes the lock again only to copy the list.
  if (moved) run_handlers(form->mutex_, form->move_handlers_);
  if (resized) run_handlers(form->mutex_, form->resize_handlers_);
  return FALSE;
}

void GtkForm::on_shown_or_hidden(GtkWidget*, gpointer self) {
  auto* form = static_cast<GtkForm*>(self);
  run_handlers(form->mutex_, form->visible_handlers_);
}

gboolean GtkForm::on_mapped(GtkWidget*, GdkEvent*, gpointer self) {
  auto* form = static_cast<GtkForm*>(self);
  // Only acts if set_keep_above was called at least once.
  if (form->keep_above_ && form->window_) gtk_window_set_keep_above(GTK_WINDOW(form->window_), *form->keep_above_);
  return FALSE;
}

void GtkForm::on_destroyed(GtkWidget*, gpointer self) {
  auto* form = static_cast<GtkForm*>(self);
  // From here on every method that checks window_ does nothing, and pointer_view_ is no longer
  // touched.
  form->window_ = nullptr;
  form->pointer_view_ = nullptr;
}

std::uintptr_t GtkForm::handle() const {
  std::uintptr_t id = 0;
  ui_thread::run_and_wait([&] { id = gtk_compat::native_window_id(window_); });
  return id;
}

bool GtkForm::invoke_required() const { return !ui_thread::is_current(); }

bool GtkForm::invoke(const Action& action) { return ui_thread::run_and_wait(action); }

void GtkForm::begin_invoke(Action action) {
  // Returns without waiting; an exception thrown by the action is caught by `tolerated` and does
  // not reach the GTK main loop.
  ui_thread::post([action = std::move(action)] { tolerated("action posted to the UI thread", action); });
}

void GtkForm::set_back_color(const std::string& color) {
  ui_thread::run_and_wait([&] { background_.apply(window_, color); });
}

Size GtkForm::client_size() const {
  Size size;
  ui_thread::run_and_wait([&] {
    // Size without the window frame; stays {0,0} when no window is attached.
    if (window_) gtk_window_get_size(GTK_WINDOW(window_), &size.width, &size.height);
  });
  return size;
}

Point GtkForm::point_to_screen(Point client_point) const {
  Point origin;
  ui_thread::run_and_wait([&] {
    GdkWindow* window = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (window) gdk_window_get_origin(window, &origin.x, &origin.y);
  });
  // With no GDK window the origin stays at (0,0), so the client point is returned unchanged.
  return {origin.x + client_point.x, origin.y + client_point.y};
}

void GtkForm::set_bounds(Point location, Size size) {
  ui_thread::run_and_wait([&] {
    if (!window_) return;
    gtk_window_move(GTK_WINDOW(window_), location.x, location.y);
    // Each side is clamped to at least 1, e.g. {0,-5} becomes {1,1}; the clamped size is what
    // on_configure compares against.
    const Size asked{std::max(1, size.width), std::max(1, size.height)};
    gtk_window_resize(GTK_WINDOW(window_), asked.width, asked.height);
    asked_size_ = asked;
  });
}

bool GtkForm::visible() const {
  bool visible = false;
  ui_thread::run_and_wait([&] { visible = window_ && gtk_widget_get_visible(window_); });
  return visible;
}

void GtkForm::set_visible(bool visible) {
  ui_thread::run_and_wait([&] {
    if (!window_) return;
    if (visible)
      gtk_widget_show(window_);
    else
      gtk_widget_hide(window_);
  });
}

void GtkForm::bring_to_front() {
  ui_thread::run_and_wait([&] {
    if (window_) gtk_window_present(GTK_WINDOW(window_));
  });
}

void GtkForm::set_label(const std::string& text, const std::string& color, const std::string& font_family, int points) {
  ui_thread::run_and_wait([&] {
    if (!window_) return;
    // Replaces whatever child the window had, such as an earlier label.
    if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(window_))) gtk_widget_destroy(old);
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_widget_set_halign(label, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(label, GTK_ALIGN_CENTER);
    gtk_widget_set_can_focus(label, FALSE);
    GtkCssProvider* provider = gtk_css_provider_new();
    // For example, "#fff", "Sans" and 12 give `label { color: #fff; font-family: "Sans",
    // sans-serif; font-size: 12pt; }`.
    const std::string css = "label { color: " + color + "; font-family: \"" + font_family +
                            "\", sans-serif; font-size: " + std::to_string(points) + "pt; }";
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(label), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context keeps the provider, so the local reference is released.
    g_object_unref(provider);
    gtk_container_add(GTK_CONTAINER(window_), label);
    gtk_widget_show(label);
  });
}

std::shared_ptr<HostForm> GtkForm::create_owned_form() {
  auto form = std::make_shared<GtkForm>();
  ui_thread::run_and_wait([&] {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The owned window is undecorated, left out of the taskbar and never takes focus.
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
    form->attach(window);
  });
  // Called outside the UI-thread block, so the new window becomes transient for this one and is
  // recorded in owned_.
  add_owned_form(form);
  return form;
}

void GtkForm::add_owned_form(const std::shared_ptr<HostForm>& form) {
  // A form that is not a GtkForm is still recorded in owned_ but gets no transient or
  // destroy-with-parent link.
  auto* owned = dynamic_cast<GtkForm*>(form.get());
  ui_thread::run_and_wait([&] {
    if (!window_ || !owned || !owned->window_) return;
    gtk_window_set_transient_for(GTK_WINDOW(owned->window_), GTK_WINDOW(window_));
    // The owned window is destroyed together with this one.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(owned->window_), TRUE);
  });
  std::lock_guard lock(mutex_);
  owned_.push_back(form);
}

std::vector<std::shared_ptr<HostForm>> GtkForm::owned_forms() const {
  std::lock_guard lock(mutex_);
  return owned_;
}

void GtkForm::on_move(Handler handler) { keep(mutex_, move_handlers_, std::move(handler)); }

void GtkForm::on_resize(Handler handler) { keep(mutex_, resize_handlers_, std::move(handler)); }

void GtkForm::on_visible_changed(Handler handler) { keep(mutex_, visible_handlers_, std::move(handler)); }

void GtkBrowserContainer::set_back_color(const std::string& color) {
  ui_thread::run_and_wait([&] { background_.apply(container_, color); });
}

void GtkWebViewCore::add_script_to_execute_on_document_created(const std::string& script) {
  window_.add_document_script(script);
}

void GtkWebViewCore::on_navigation_starting(std::function<void(const NavigationStarting&)> handler) {
  keep(mutex_, starting_, std::move(handler));
}

void GtkWebViewCore::on_navigation_completed(std::function<void(const NavigationCompleted&)> handler) {
  keep(mutex_, completed_, std::move(handler));
}

WebViewSettings GtkWebViewCore::settings() const {
  WebViewSettings result;
  ui_thread::run_and_wait([&] {
    // With no view attached, the settings come back as WebViewSettings defaults.
    if (!view_) return;
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    result.developer_tools = webkit_settings_get_enable_developer_extras(settings);
    result.javascript = webkit_settings_get_enable_javascript(settings);
  });
  return result;
}

void GtkWebViewCore::set_settings(const WebViewSettings& wanted) {
  ui_thread::run_and_wait([&] {
    if (!view_) return;
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, wanted.developer_tools);
    webkit_settings_set_enable_javascript(settings, wanted.javascript);
  });
}

void GtkWebViewCore::navigation_started(const std::string& uri) {
  const NavigationStarting event{uri};
  run_each(mutex_, starting_, "navigation starting handler", [&](const auto& handler) { handler(event); });
}

void GtkWebViewCore::navigation_completed(const NavigationCompleted& result) {
  run_each(mutex_, completed_, "navigation completed handler", [&](const auto& handler) { handler(result); });
}

void GtkWebViewControl::attach(WebKitWebView* view) {
  view_ = view;
  core_.attach(view);
}

std::string GtkWebViewControl::default_background_color() const {
  std::lock_guard lock(mutex_);
  return background_;
}

void GtkWebViewControl::set_default_background_color(const std::string& color) {
  GdkRGBA rgba;
  // An unparsable colour is rejected before anything is stored; a valid one is stored even when no
  // view is attached yet.
  if (!gtk_compat::parse_color(color, &rgba)) return;
  ui_thread::run_and_wait([&] {
    if (WebKitWebView* view = view_.load()) webkit_web_view_set_background_color(view, &rgba);
  });
  std::lock_guard lock(mutex_);
  background_ = color;
}

// Returns null until attach has supplied a view.
WebViewCore* GtkWebViewControl::core() { return view_.load() ? &core_ : nullptr; }

}  // namespace ovrana::window_host
