/*
 * Mirrors each GTK host window as a top-level layer handle whose children are its browser
 * container and web view, recorded in mirrored_ under gtk_mutex_. Form callbacks run presses and
 * motions through the view's WM_NCHITTEST; a caption or sizing press is held and sent as
 * WM_NCLBUTTONDOWN, and move_loop_impl or size_loop_impl then hands the pointer to the desktop's
 * own drag and returns at once. A 20 ms poll of button 1 detects the drag's end, syncs geometry
 * and calls end_size_move. A placement asked for while maximised waits in rect_after_unmaximize_
 * until the desktop reports the restore.
 */
#include "desktop/winapi/gtk/gtk_window_manager.h"

#include "desktop/winapi/gtk_backing.h"

#include "desktop/winapi/winapi.h"
#include "desktop/window_host/gtk/ui_thread.h"

#include <gtk/gtk.h>

#include <cmath>

namespace ovrana::winapi {

namespace ui_thread = window_host::ui_thread;
using window_host::PointerEvent;

namespace {

// Packs like MAKELPARAM, with the low 16 bits of x below the low 16 bits of y, so (300, 40) gives
// 40 << 16 | 300 = 0x0028012C.
LPARAM screen_lparam(double x, double y) {
  const auto ix = static_cast<std::int32_t>(x), iy = static_cast<std::int32_t>(y);
  return static_cast<LPARAM>((static_cast<std::uint32_t>(iy) & 0xFFFF) << 16 |
                             (static_cast<std::uint32_t>(ix) & 0xFFFF));
}

// Turns origin and size into edges: {10, 20, 800, 600} gives {10, 20, 810, 620}.
RECT rect_of(const window_host::ScreenRect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }

// WMSZ_RIGHT and any unlisted code resize from the east edge.
GdkWindowEdge edge_of(WPARAM wmsz) {
  switch (wmsz) {
    case WMSZ_LEFT: return GDK_WINDOW_EDGE_WEST;
    case WMSZ_TOP: return GDK_WINDOW_EDGE_NORTH;
    case WMSZ_TOPLEFT: return GDK_WINDOW_EDGE_NORTH_WEST;
    case WMSZ_TOPRIGHT: return GDK_WINDOW_EDGE_NORTH_EAST;
    case WMSZ_BOTTOM: return GDK_WINDOW_EDGE_SOUTH;
    case WMSZ_BOTTOMLEFT: return GDK_WINDOW_EDGE_SOUTH_WEST;
    case WMSZ_BOTTOMRIGHT: return GDK_WINDOW_EDGE_SOUTH_EAST;
    default: return GDK_WINDOW_EDGE_EAST;
  }
}

// Gives null for every code but the eight sizing ones, and moved() reads null as outside the
// resize bands.
const char* cursor_of(LRESULT hit) {
  switch (hit) {
    case HTLEFT:
    case HTRIGHT: return "ew-resize";
    case HTTOP:
    case HTBOTTOM: return "ns-resize";
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: return "nwse-resize";
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: return "nesw-resize";
    default: return nullptr;
  }
}

// The desktop's threshold in pixels, or 8 when there are no default settings.
double drag_threshold() {
  gint pixels = 8;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-dnd-drag-threshold", &pixels, nullptr);
  return pixels;
}

GdkDevice* pointer_device() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

}  // namespace

// A null window, or one whose form is not a GtkForm, gets handle 0. The three handles start at the
// form's rect, each nested in the one before. The record is stored before the callbacks are hooked
// so their first event finds it, and closing destroys the top handle and drops both of its
// records.
HWND GtkWindowManager::mirror_impl(const std::shared_ptr<window_host::Window>& window) {
  auto* form = window ? dynamic_cast<window_host::GtkForm*>(&window->form()) : nullptr;
  if (!form) return 0;
  const HWND top = create_window(
      {"OvranaHostForm", window->title(), WS_OVERLAPPEDWINDOW, rect_of(form->window_rect()), 0, form->handle()});
  const RECT inside = rect_of(form->window_rect());
  const HWND container = create_window(
      {"OvranaBrowserContainer", "", WS_CHILD | WS_VISIBLE, inside, top, window->browser_container().handle()});
  const HWND view =
      create_window({"OvranaWebView", "", WS_CHILD | WS_VISIBLE, inside, container, window->web_view().handle()});
  {
    std::lock_guard lock(gtk_mutex_);
    mirrored_[top] = {form, window, view, false};
  }
  form->on_pointer_press([this, top](const PointerEvent& press) { return pressed(top, press); });
  form->on_pointer_motion([this, top](const PointerEvent& motion) { return moved(top, motion); });
  form->on_move([this, top] { geometry_changed(top); });
  form->on_resize([this, top] { geometry_changed(top); });
  form->on_state_changed(
      [this, top](bool maximized, bool iconified) { zoom_changed_by_desktop(top, maximized, iconified); });
  window->on_closed([this, top] {
    destroy_window(top);
    std::lock_guard lock(gtk_mutex_);
    mirrored_.erase(top);
    rect_after_unmaximize_.erase(top);
  });
  return top;
}

// Returns a copy, used without the lock; a change that must last, such as resize_cursor, has to be
// written back into mirrored_.
std::optional<GtkWindowManager::Mirrored> GtkWindowManager::mirrored(HWND top) const {
  std::lock_guard lock(gtk_mutex_);
  const auto found = mirrored_.find(top);
  if (found == mirrored_.end()) return std::nullopt;
  return found->second;
}

// Only button 1 on a mirrored window counts, and the view's hit test lets the page decide. A
// double press is taken only on the caption. A single press is taken on the caption or a sizing
// code (10 to 17) and kept as held_press_ for the loops before WM_NCLBUTTONDOWN is sent. Returning
// false leaves the press to the page.
bool GtkWindowManager::pressed(HWND top, const PointerEvent& press) {
  const auto m = mirrored(top);
  if (!m || press.button != 1) return false;
  const LPARAM point = screen_lparam(press.x_root, press.y_root);
  const LRESULT hit = send_message(m->view, WM_NCHITTEST, 0, point);
  if (press.double_press) {
    if (hit != HTCAPTION) return false;
    send_message(top, WM_NCLBUTTONDBLCLK, HTCAPTION, point);
    return true;
  }
  if (hit != HTCAPTION && !(hit >= HTLEFT && hit <= HTBOTTOMRIGHT)) return false;
  {
    std::lock_guard lock(gtk_mutex_);
    held_press_ = press;
  }
  send_message(top, WM_NCLBUTTONDOWN, static_cast<WPARAM>(hit), point);
  return true;
}

// A pending move that starts consumes the motion. Otherwise a band sets its cursor, and leaving a
// band clears it with an empty name only if this window had set one, so motions over the page keep
// the engine's cursor.
bool GtkWindowManager::moved(HWND top, const PointerEvent& motion) {
  if (start_pending_move(top, motion)) return true;
  const auto m = mirrored(top);
  if (!m) return false;
  const LRESULT hit = send_message(m->view, WM_NCHITTEST, 0, screen_lparam(motion.x_root, motion.y_root));
  const char* cursor = cursor_of(hit);
  if (cursor || m->resize_cursor) {
    m->form->set_pointer_cursor(cursor ? cursor : "");
    std::lock_guard lock(gtk_mutex_);
    if (auto found = mirrored_.find(top); found != mirrored_.end()) found->second.resize_cursor = cursor != nullptr;
  }
  // The engine sets its own cursor on every motion it sees: in the bands it sees none.
  return cursor != nullptr;
}

// With threshold 8 and a press at (100, 100), motion to (105, 107) keeps waiting and motion to
// (109, 100) starts the move; clearing pending_move_ under the lock lets only one drag begin.
bool GtkWindowManager::start_pending_move(HWND top, const PointerEvent& motion) {
  PointerEvent press;
  {
    std::lock_guard lock(gtk_mutex_);
    if (!pending_move_ || pending_move_->top != top) return false;
    press = pending_move_->press;
    if (std::abs(motion.x_root - press.x_root) < drag_threshold() &&
        std::abs(motion.y_root - press.y_root) < drag_threshold())
      return false;
    pending_move_.reset();
  }
  const auto m = mirrored(top);
  if (!m) return false;
  // The desktop takes the pointer from where it was pressed; the time is the motion's, as the grab
  // to give up is newer than the press.
  press.time = motion.time;
  m->form->begin_move_drag(press);
  return true;
}

// Every descendant gets the form's screen rect, so the container and the view cover the top handle
// after each move, resize or drag end.
void GtkWindowManager::geometry_changed(HWND top) {
  const auto m = mirrored(top);
  if (!m) return;
  const RECT rect = rect_of(m->form->window_rect());
  window_geometry_changed(top, rect);
  for (HWND child : descendants(top)) {
    set_window_pos(child, 0, rect.left, rect.top, rect_width(rect), rect_height(rect), SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Without a held press, the press is built from the current pointer position and GDK_CURRENT_TIME.
PointerEvent GtkWindowManager::held_press() const {
  {
    // Not held while asking the UI thread below, which takes the same lock.
    std::lock_guard lock(gtk_mutex_);
    if (held_press_) return *held_press_;
  }
  POINT p;
  cursor_impl(&p);
  return {static_cast<double>(p.x), static_cast<double>(p.y), 1, GDK_CURRENT_TIME, false};
}

// Returns true only for an unmirrored window; otherwise it returns false without waiting for the
// drag. A held press only arms pending_move_, which start_pending_move begins once the pointer
// passes the threshold.
bool GtkWindowManager::move_loop_impl(HWND hwnd) {
  const auto m = mirrored(hwnd);
  if (!m) return true;
  bool pressed_here = false;
  {
    std::lock_guard lock(gtk_mutex_);
    if (held_press_) pending_move_ = PendingMove{hwnd, *held_press_};
    pressed_here = held_press_.has_value();
  }
  // Without a press of its own (a page asked for the move after its own threshold) it starts at once.
  if (!pressed_here) {
    const PointerEvent press = held_press();
    run_on_ui_thread_impl([&] { m->form->begin_move_drag(press); });
  }
  wait_for_release(hwnd);
  return false;
}

// Starts the resize at once from the edge that wmsz names, and returns as move_loop_impl does.
bool GtkWindowManager::size_loop_impl(HWND hwnd, WPARAM wmsz) {
  const auto m = mirrored(hwnd);
  if (!m) return true;
  const PointerEvent press = held_press();
  run_on_ui_thread_impl([&] { m->form->begin_resize_drag(edge_of(wmsz), press); });
  wait_for_release(hwnd);
  return false;
}

// Returns as soon as the poll is scheduled. Without a pointer device the first check counts as a
// release. On release the poll syncs geometry, clears the press state and this watch, then calls
// end_size_move, and the destroy callback frees the Watch.
void GtkWindowManager::wait_for_release(HWND top) {
  struct Watch {
    GtkWindowManager* manager;
    HWND top;
  };
  // One watch per window: a check that misses the short release between the presses of a
  // double-click must not leave a second watch behind to end the next drag twice.
  {
    std::lock_guard lock(gtk_mutex_);
    if (!release_watched_.insert(top).second) return;
  }
  // The desktop holds the pointer during its move or resize; its end shows as the button coming up.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 20,
      [](gpointer data) -> gboolean {
        auto* watch = static_cast<Watch*>(data);
        GdkModifierType mask{};
        GdkDevice* pointer = pointer_device();
        if (pointer) gdk_window_get_device_position(gdk_get_default_root_window(), pointer, nullptr, nullptr, &mask);
        if (pointer && (mask & GDK_BUTTON1_MASK)) return G_SOURCE_CONTINUE;
        watch->manager->geometry_changed(watch->top);
        {
          std::lock_guard lock(watch->manager->gtk_mutex_);
          watch->manager->held_press_.reset();
          watch->manager->pending_move_.reset();
          watch->manager->release_watched_.erase(watch->top);
        }
        watch->manager->end_size_move(watch->top);
        return G_SOURCE_REMOVE;
      },
      new Watch{this, top}, [](gpointer data) { delete static_cast<Watch*>(data); });
}

// Waits on the UI thread; with no default display the list comes back empty.
std::vector<Monitor> GtkWindowManager::monitors_impl() const {
  std::vector<Monitor> monitors;
  ui_thread::run_and_wait([&] {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      GdkRectangle geometry, work;
      gdk_monitor_get_geometry(monitor, &geometry);
      gdk_monitor_get_workarea(monitor, &work);
      monitors.push_back({{geometry.x, geometry.y, geometry.x + geometry.width, geometry.y + geometry.height},
                          {work.x, work.y, work.x + work.width, work.y + work.height}});
    }
  });
  return monitors;
}

// Screen size comes from the first monitor, and is 0 when there is none.
int GtkWindowManager::metric_impl(int index) const {
  // Undecorated windows have no frame or caption of the desktop's own.
  if (index != SM_CXSCREEN && index != SM_CYSCREEN) return 0;
  const auto monitors = monitors_impl();
  if (monitors.empty()) return 0;
  return index == SM_CXSCREEN ? rect_width(monitors.front().monitor) : rect_height(monitors.front().monitor);
}

// Returns false, leaving point untouched, when there is no pointer device.
bool GtkWindowManager::cursor_impl(POINT* point) const {
  bool ok = false;
  ui_thread::run_and_wait([&] {
    GdkDevice* pointer = pointer_device();
    if (!pointer) return;
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    *point = {x, y};
    ok = true;
  });
  return ok;
}

// An earlier deferred rect is dropped first. If the desktop has the window maximised, the rect is
// stored before unmaximising so the state change that follows finds it; otherwise the bounds are
// set at once.
void GtkWindowManager::apply_rect_impl(HWND hwnd, const RECT& rect) {
  const auto m = mirrored(hwnd);
  if (!m) return;
  bool desktop_maximized = false;
  {
    std::lock_guard lock(gtk_mutex_);
    rect_after_unmaximize_.erase(hwnd);
  }
  ui_thread::run_and_wait([&] {
    GtkWidget* w = m->form->widget();
    desktop_maximized = w && gtk_window_is_maximized(GTK_WINDOW(w));
    if (!desktop_maximized) return;
    {
      std::lock_guard lock(gtk_mutex_);
      rect_after_unmaximize_[hwnd] = rect;
    }
    gtk_window_unmaximize(GTK_WINDOW(w));
  });
  if (!desktop_maximized) m->form->set_bounds({rect.left, rect.top}, {rect_width(rect), rect_height(rect)});
}

// Only leaving the maximised state takes the deferred rect, and it is applied after the layer
// hears of the change.
void GtkWindowManager::zoom_changed_by_desktop(HWND top, bool maximized, bool iconified) {
  std::optional<RECT> deferred;
  if (!maximized) {
    std::lock_guard lock(gtk_mutex_);
    if (const auto found = rect_after_unmaximize_.find(top); found != rect_after_unmaximize_.end()) {
      deferred = found->second;
      rect_after_unmaximize_.erase(found);
    }
  }
  window_zoom_changed(top, maximized, iconified);
  if (!deferred) return;
  if (const auto m = mirrored(top)) {
    m->form->set_bounds({deferred->left, deferred->top}, {rect_width(*deferred), rect_height(*deferred)});
  }
}

// Skips a window that is unmirrored or has no widget, and waits for step to finish on the UI
// thread.
void GtkWindowManager::on_gtk_window(HWND hwnd, const std::function<void(GtkWindow*)>& step) {
  const auto m = mirrored(hwnd);
  if (!m) return;
  ui_thread::run_and_wait([&] {
    if (GtkWidget* w = m->form->widget()) step(GTK_WINDOW(w));
  });
}

void GtkWindowManager::apply_zoom_impl(HWND hwnd, bool zoomed) {
  on_gtk_window(hwnd, zoomed ? gtk_window_maximize : gtk_window_unmaximize);
}

void GtkWindowManager::apply_minimize_impl(HWND hwnd, bool minimized) {
  on_gtk_window(hwnd, minimized ? gtk_window_iconify : gtk_window_deiconify);
}

void GtkWindowManager::apply_visible_impl(HWND hwnd, bool visible) {
  if (const auto m = mirrored(hwnd)) m->form->set_visible(visible);
}

void GtkWindowManager::apply_topmost_impl(HWND hwnd, bool topmost) {
  if (const auto m = mirrored(hwnd)) m->form->set_keep_above(topmost);
}

void GtkWindowManager::activate_impl(HWND hwnd) {
  if (const auto m = mirrored(hwnd)) m->form->bring_to_front();
}

void GtkWindowManager::run_on_ui_thread_impl(const std::function<void()>& action) { ui_thread::run_and_wait(action); }

void GtkWindowManager::post_to_ui_thread_impl(std::function<void()> action) { ui_thread::post(std::move(action)); }

}  // namespace ovrana::winapi

namespace ovrana::winapi {

void use_gtk_window_manager() { set_window_manager(std::make_shared<GtkWindowManager>()); }

}  // namespace ovrana::winapi
