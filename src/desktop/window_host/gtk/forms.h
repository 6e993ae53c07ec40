#pragma once
// The host form, browser container and web view control of a GTK window. Every
// method may be called from any thread; GTK itself is only touched on the UI thread.
#include "desktop/window_host/host_form.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <mutex>
#include <optional>

namespace ovrana::window_host {

class Window;

// A pointer press or motion over a window or its web view, in screen pixels.
struct PointerEvent {
  double x_root = 0;
  double y_root = 0;
  unsigned button = 0;
  std::uint32_t time = 0;
  bool double_press = false;  // the press completes a double-click
};

// Screen rectangle of a top-level window, its frame included.
struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// UI thread; true consumes the event before the page sees it.
using PointerHook = std::function<bool(const PointerEvent&)>;
using StateHook = std::function<void(bool maximized, bool iconified)>;

// Paints a widget's background through a style provider of its own.
class WidgetBackground {
 public:
  std::string color() const;
  // UI thread.
  void apply(GtkWidget* widget, const std::string& color);

 private:
  mutable std::mutex mutex_;
  std::string color_;
  GtkCssProvider* provider_ = nullptr;
};

class GtkForm : public HostForm {
 public:
  GtkForm() = default;
  ~GtkForm() override;
  // UI thread: the top-level window this form stands for.
  void attach(GtkWidget* window);
  GtkWidget* widget() const { return window_; }

  std::uintptr_t handle() const override;
  bool invoke_required() const override;
  bool invoke(const Action& action) override;
  void begin_invoke(Action action) override;
  std::string back_color() const override { return background_.color(); }
  void set_back_color(const std::string& color) override;
  Size client_size() const override;
  Point point_to_screen(Point client_point) const override;
  void set_bounds(Point location, Size size) override;
  bool visible() const override;
  void set_visible(bool visible) override;
  void bring_to_front() override;
  void set_label(const std::string& text, const std::string& color, const std::string& font_family,
                 int points) override;
  std::shared_ptr<HostForm> create_owned_form() override;
  void add_owned_form(const std::shared_ptr<HostForm>& form) override;
  std::vector<std::shared_ptr<HostForm>> owned_forms() const override;
  void on_move(Handler handler) override;
  void on_resize(Handler handler) override;
  void on_visible_changed(Handler handler) override;

  // What the window layer needs of the real window. UI thread unless said otherwise.
  // Also takes presses and motion over `view`, before the web engine sees them.
  void attach_pointer_source(GtkWidget* view);
  void on_pointer_press(PointerHook hook);
  void on_pointer_motion(PointerHook hook);
  void on_state_changed(StateHook hook);
  // Hands the held press to the window manager, which moves or sizes the window
  // until the button is released.
  void begin_move_drag(const PointerEvent& press);
  void begin_resize_drag(GdkWindowEdge edge, const PointerEvent& press);
  // Any thread.
  ScreenRect window_rect() const;
  void set_keep_above(bool above);
  // A named cursor over the window and the view ("nwse-resize", ...); empty for the default.
  void set_pointer_cursor(const std::string& name);

 private:
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self);
  // Whether a press completes a double-click, counted in pairs: the press after a
  // double-click starts a new pair. GTK counts up to three, so a double-click soon
  // after another one came as a triple and a plain press, and was lost.
  bool second_click(const GdkEventButton& press);
  static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static void on_shown_or_hidden(GtkWidget*, gpointer self);
  static gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroyed(GtkWidget*, gpointer self);

  GtkWidget* window_ = nullptr;  // UI thread only
  WidgetBackground background_;
  mutable std::mutex mutex_;
  Point last_location_{-1, -1};
  Size last_size_{-1, -1};
  // The size last asked for, until the desktop answers. GTK drops a request made while it waits for
  // the answer to an earlier one (a quick size nudge there and back ends on the nudged size), so an
  // answer with another size asks the desktop once more.
  std::optional<Size> asked_size_;  // UI thread only
  // The keep-above state last asked for. GTK keeps a request made between showing the window and
  // hearing that it is mapped to itself, too late for the desktop, so it is asked again once mapped.
  std::optional<bool> keep_above_;  // UI thread only
  std::vector<std::shared_ptr<HostForm>> owned_;
  std::vector<Handler> move_handlers_, resize_handlers_, visible_handlers_;
  std::vector<PointerHook> press_hooks_, motion_hooks_;
  std::vector<StateHook> state_hooks_;
  GtkWidget* pointer_view_ = nullptr;           // UI thread only
  std::optional<PointerEvent> unpaired_press_;  // UI thread only
  bool last_press_consumed_ = false;            // UI thread only
};

class GtkBrowserContainer : public BrowserContainer {
 public:
  // UI thread.
  void attach(GtkWidget* container) { container_ = container; }
  std::uintptr_t handle() const override { return reinterpret_cast<std::uintptr_t>(container_.load()); }
  std::string back_color() const override { return background_.color(); }
  void set_back_color(const std::string& color) override;

 private:
  std::atomic<GtkWidget*> container_{nullptr};
  WidgetBackground background_;
};

class GtkWebViewCore : public WebViewCore {
 public:
  explicit GtkWebViewCore(Window& window) : window_(window) {}
  // UI thread.
  void attach(WebKitWebView* view) { view_ = view; }
  void add_script_to_execute_on_document_created(const std::string& script) override;
  void on_navigation_starting(std::function<void(const NavigationStarting&)> handler) override;
  void on_navigation_completed(std::function<void(const NavigationCompleted&)> handler) override;
  WebViewSettings settings() const override;
  void set_settings(const WebViewSettings& settings) override;

  // UI thread, from the view's load signals.
  void navigation_started(const std::string& uri);
  void navigation_completed(const NavigationCompleted& result);

 private:
  Window& window_;
  WebKitWebView* view_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<std::function<void(const NavigationStarting&)>> starting_;
  std::vector<std::function<void(const NavigationCompleted&)>> completed_;
};

class GtkWebViewControl : public WebViewControl {
 public:
  explicit GtkWebViewControl(Window& window) : core_(window) {}
  // UI thread.
  void attach(WebKitWebView* view);
  std::uintptr_t handle() const override { return reinterpret_cast<std::uintptr_t>(view_.load()); }
  std::string default_background_color() const override;
  void set_default_background_color(const std::string& color) override;
  WebViewCore* core() override;
  GtkWebViewCore& gtk_core() { return core_; }

 private:
  std::atomic<WebKitWebView*> view_{nullptr};
  mutable std::mutex mutex_;
  std::string background_ = "#ffffff";
  GtkWebViewCore core_;
};

}  // namespace ovrana::window_host
