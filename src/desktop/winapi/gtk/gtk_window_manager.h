#pragma once
// The window layer over the GTK window host: each host window is a top-level
// handle with its browser container and web view as children. Presses over the
// page ask the procedure chain WM_NCHITTEST first; the caption and the sizing
// codes hand the press to the desktop's own move and resize, whose end (which X11
// does not report) is taken from the release of the button.
#include "desktop/winapi/window_manager.h"
#include "desktop/window_host/gtk/forms.h"
#include "desktop/window_host/window_host.h"

#include <memory>
#include <set>

namespace ovrana::winapi {

class GtkWindowManager : public WindowManager {
 protected:
  // Any thread.
  HWND mirror_impl(const std::shared_ptr<window_host::Window>& window) override;
  std::vector<Monitor> monitors_impl() const override;
  int metric_impl(int index) const override;
  bool cursor_impl(POINT* point) const override;
  void apply_rect_impl(HWND hwnd, const RECT& rect) override;
  void apply_zoom_impl(HWND hwnd, bool zoomed) override;
  void apply_minimize_impl(HWND hwnd, bool minimized) override;
  void apply_visible_impl(HWND hwnd, bool visible) override;
  void apply_topmost_impl(HWND hwnd, bool topmost) override;
  void activate_impl(HWND hwnd) override;
  bool move_loop_impl(HWND hwnd) override;
  bool size_loop_impl(HWND hwnd, WPARAM wmsz) override;
  void run_on_ui_thread_impl(const std::function<void()>& action) override;
  void post_to_ui_thread_impl(std::function<void()> action) override;

 private:
  struct Mirrored {
    window_host::GtkForm* form = nullptr;
    std::weak_ptr<window_host::Window> window;
    HWND view = 0;
    bool resize_cursor = false;
  };

  // UI thread.
  bool pressed(HWND top, const window_host::PointerEvent& press);
  bool moved(HWND top, const window_host::PointerEvent& motion);
  bool start_pending_move(HWND top, const window_host::PointerEvent& motion);
  void geometry_changed(HWND top);
  void wait_for_release(HWND top);
  std::optional<Mirrored> mirrored(HWND top) const;
  // On the UI thread, while the window is on screen.
  void on_gtk_window(HWND hwnd, const std::function<void(GtkWindow*)>& step);
  window_host::PointerEvent held_press() const;

  mutable std::mutex gtk_mutex_;
  std::map<HWND, Mirrored> mirrored_;
  std::optional<window_host::PointerEvent> held_press_;
  // A press on the caption moves the window only once the pointer leaves the drag threshold, so the
  // first press of a double-click never hands the pointer to the desktop's move.
  struct PendingMove {
    HWND top = 0;
    window_host::PointerEvent press;
  };
  std::optional<PendingMove> pending_move_;
  // A placement asked for while the desktop still has the window maximised: the desktop ignores it
  // and, on leaving the maximised state, puts back the size it saved; applied once that has happened.
  std::map<HWND, RECT> rect_after_unmaximize_;
  std::set<HWND> release_watched_;
  void zoom_changed_by_desktop(HWND top, bool maximized, bool iconified);
};

}  // namespace ovrana::winapi
