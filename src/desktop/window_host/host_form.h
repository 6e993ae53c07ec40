#pragma once
// The objects behind each window that the native chrome works on: the host form
// (the top-level window and its UI thread), the browser container inside it, and
// the web view control with its core.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovrana::window_host {

struct Point {
  int x = 0;
  int y = 0;
};

struct Size {
  int width = 0;
  int height = 0;
};

using Action = std::function<void()>;
using Handler = std::function<void()>;

class HostForm {
 public:
  virtual ~HostForm() = default;
  // The native window id; 0 before the window exists on screen.
  virtual std::uintptr_t handle() const = 0;
  // True on any thread other than the form's UI thread.
  virtual bool invoke_required() const = 0;
  // Runs on the UI thread and waits for it (at once when already there). False
  // when the action threw or the UI thread did not run it within 10 seconds.
  virtual bool invoke(const Action& action) = 0;
  // Posts to the UI thread and returns at once.
  virtual void begin_invoke(Action action) = 0;

  // "#rrggbb".
  virtual std::string back_color() const = 0;
  virtual void set_back_color(const std::string& color) = 0;
  virtual Size client_size() const = 0;
  virtual Point point_to_screen(Point client_point) const = 0;
  virtual void set_bounds(Point location, Size size) = 0;
  virtual bool visible() const = 0;
  virtual void set_visible(bool visible) = 0;
  virtual void bring_to_front() = 0;
  // Fills the form with one centred text label; the form's only control.
  virtual void set_label(const std::string& text, const std::string& color, const std::string& font_family,
                         int points) = 0;

  // A plain undecorated form owned by this one (kept above it, closed with it).
  virtual std::shared_ptr<HostForm> create_owned_form() = 0;
  virtual void add_owned_form(const std::shared_ptr<HostForm>& form) = 0;
  virtual std::vector<std::shared_ptr<HostForm>> owned_forms() const = 0;

  // Handlers run on the UI thread.
  virtual void on_move(Handler handler) = 0;
  virtual void on_resize(Handler handler) = 0;
  virtual void on_visible_changed(Handler handler) = 0;
};

class BrowserContainer {
 public:
  virtual ~BrowserContainer() = default;
  virtual std::uintptr_t handle() const = 0;
  virtual std::string back_color() const = 0;
  virtual void set_back_color(const std::string& color) = 0;
};

struct NavigationStarting {
  std::string uri;
};

struct NavigationCompleted {
  bool is_success = false;
  // Empty on success; the engine's error text otherwise.
  std::string web_error_status;
};

struct WebViewSettings {
  bool developer_tools = false;
  bool javascript = true;
  // Absent where the engine has no setting for page regions acting as the caption.
  std::optional<bool> non_client_region_support;
};

class WebViewCore {
 public:
  virtual ~WebViewCore() = default;
  // Runs at document creation in every frame of every later document.
  virtual void add_script_to_execute_on_document_created(const std::string& script) = 0;
  // Handlers run on the UI thread.
  virtual void on_navigation_starting(std::function<void(const NavigationStarting&)> handler) = 0;
  virtual void on_navigation_completed(std::function<void(const NavigationCompleted&)> handler) = 0;
  virtual WebViewSettings settings() const = 0;
  virtual void set_settings(const WebViewSettings& settings) = 0;
};

class WebViewControl {
 public:
  virtual ~WebViewControl() = default;
  virtual std::uintptr_t handle() const = 0;
  // "#rrggbb" painted before and between documents.
  virtual std::string default_background_color() const = 0;
  virtual void set_default_background_color(const std::string& color) = 0;
  // Null until the engine behind the control is up.
  virtual WebViewCore* core() = 0;
};

}  // namespace ovrana::window_host
