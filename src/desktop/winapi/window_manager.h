#pragma once
// The window manager model behind the layer: the windows (rectangle, style,
// class, text, parent, procedure, zoom, topmost), the monitors and metrics, and
// the default window procedure with its system commands, move and sizing loops
// and caption double-click. A backing supplies the screen it stands on.
#include "desktop/winapi/types.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ovrana::window_host {
class Window;
}

namespace ovrana::winapi {

struct Monitor {
  RECT monitor;
  RECT work;
};

struct WindowSpec {
  std::string class_name;
  std::string text;
  LONG_PTR style = WS_OVERLAPPEDWINDOW;
  RECT rect;
  HWND parent = 0;
  // The window host's handle of the object this window stands for; 0 for none.
  std::uintptr_t host_handle = 0;
};

class WindowManager {
 public:
  virtual ~WindowManager() = default;

  // The window starts with DefWindowProcW as its procedure.
  HWND create_window(const WindowSpec& spec);
  // Destroys the window and its descendants.
  void destroy_window(HWND hwnd);
  // Mirrors a shown window of the window host; its top-level handle, or 0 when
  // this backing does not stand on the host or the window is not one of its.
  HWND mirror_host_window(const std::shared_ptr<window_host::Window>& window) { return mirror_impl(window); }

  LONG_PTR get_window_long(HWND hwnd, int index) const;
  LONG_PTR set_window_long(HWND hwnd, int index, LONG_PTR value);
  LRESULT send_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  bool post_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  LRESULT default_procedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  bool set_window_pos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
  bool window_rect(HWND hwnd, RECT* rect) const;
  bool is_window(HWND hwnd) const;
  bool is_zoomed(HWND hwnd) const;
  bool placement(HWND hwnd, WINDOWPLACEMENT* placement) const;
  bool show_window(HWND hwnd, int cmd);
  HMONITOR monitor_from_window(HWND hwnd, DWORD flags) const;
  bool monitor_info(HMONITOR monitor, MONITORINFO* info) const;
  int system_metric(int index) const;
  HWND ancestor(HWND hwnd, UINT flags) const;
  std::optional<std::string> class_name(HWND hwnd) const;
  std::optional<std::string> window_text(HWND hwnd) const;
  HWND find_window(const char* class_name, const char* title) const;
  std::vector<HWND> top_level_windows() const;
  std::vector<HWND> descendants(HWND parent) const;
  bool cursor_position(POINT* point) const { return cursor_impl(point); }
  bool set_foreground(HWND hwnd);
  bool set_dwm_attribute(HWND hwnd, DWORD attribute, const void* value, DWORD size);
  HWND from_host_handle(std::uintptr_t host_handle) const;

  // What the model knows beyond the calls, for backings and tests.
  RECT client_rect(HWND hwnd) const;
  bool is_topmost(HWND hwnd) const;
  bool is_minimized(HWND hwnd) const;
  std::optional<std::vector<unsigned char>> dwm_attribute(HWND hwnd, DWORD attribute) const;
  void set_window_text(HWND hwnd, const std::string& text);
  void set_host_handle(HWND hwnd, std::uintptr_t host_handle);

 protected:
  // The screen the model stands on.
  virtual std::vector<Monitor> monitors_impl() const = 0;
  virtual int metric_impl(int index) const = 0;
  virtual bool cursor_impl(POINT* point) const = 0;
  // Makes the real window follow the model; the simulated screen has nothing to do.
  virtual void apply_rect_impl(HWND, const RECT&) {}
  virtual void apply_zoom_impl(HWND, bool /*zoomed*/) {}
  virtual void apply_minimize_impl(HWND, bool /*minimized*/) {}
  virtual void apply_visible_impl(HWND, bool /*visible*/) {}
  virtual void apply_topmost_impl(HWND, bool /*topmost*/) {}
  virtual void apply_style_impl(HWND, LONG_PTR /*style*/) {}
  virtual void activate_impl(HWND) {}
  virtual HWND mirror_impl(const std::shared_ptr<window_host::Window>&) { return 0; }
  // The move or sizing loop under the pointer. True when it has ended on return
  // (the model then sends WM_EXITSIZEMOVE); false when the backing calls
  // end_size_move itself later.
  virtual bool move_loop_impl(HWND hwnd) = 0;
  virtual bool size_loop_impl(HWND hwnd, WPARAM wmsz) = 0;
  // Runs on the window's UI thread and waits; inline where there is only one thread.
  virtual void run_on_ui_thread_impl(const std::function<void()>& action) { action(); }
  virtual void post_to_ui_thread_impl(std::function<void()> action) = 0;

  // For backings: the real window has moved, resized or changed its state, or a loop has ended.
  void window_geometry_changed(HWND hwnd, const RECT& rect);
  void window_zoom_changed(HWND hwnd, bool zoomed, bool minimized);
  void end_size_move(HWND hwnd);
  // Moves the window during a loop: as SetWindowPos without z-order changes.
  void place_during_loop(HWND hwnd, const RECT& rect);
  RECT sized_rect(const RECT& start, WPARAM wmsz, LONG dx, LONG dy) const;

 private:
  struct WindowRecord {
    std::string class_name;
    std::string text;
    LONG_PTR style = 0;
    RECT rect;
    RECT client;
    RECT restore;  // the normal rectangle while zoomed
    HWND parent = 0;
    WNDPROC proc = nullptr;
    bool zoomed = false;
    bool minimized = false;
    bool visible = true;
    bool topmost = false;
    std::uintptr_t host_handle = 0;
    std::map<DWORD, std::vector<unsigned char>> dwm;
  };

  const WindowRecord* find(HWND hwnd) const;
  WindowRecord* find(HWND hwnd);
  WNDPROC procedure_of(HWND hwnd) const;
  // Sends WM_NCCALCSIZE for the new rectangle and WM_SIZE when the size changed.
  void moved_or_sized(HWND hwnd, const RECT& old_rect, const RECT& new_rect, bool frame_changed);
  void system_command(HWND hwnd, WPARAM command);
  void zoom(HWND hwnd);
  void unzoom(HWND hwnd);
  // A minimised window comes back; a zoomed one returns to its normal rectangle.
  void restore(HWND hwnd);
  void minimize(HWND hwnd, bool minimized);
  void run_loop(HWND hwnd, bool moving, WPARAM wmsz);
  LRESULT default_hit_test(HWND hwnd, LPARAM lparam) const;

  mutable std::mutex mutex_;
  std::map<HWND, WindowRecord> windows_;
  std::vector<HWND> order_;
};

}  // namespace ovrana::winapi
