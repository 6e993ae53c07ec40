/*
 * Puts an owned form with a loading label over a window's web view while navigations run, and
 * takes it away afterwards. install_navigation_cover builds one CoverRecord per window uid on the
 * UI thread and lays the cover over the host form below top_offset. It keeps the cover there on
 * move, resize and visibility changes, and starts a background step that binds the view's
 * navigation events once its engine exists. A starting navigation shows the cover and sets
 * hold_until_loaded. A completed one hides the cover only after release_navigation_cover has
 * cleared that flag.
 */
#include "desktop/wintitle/background.h"
#include "desktop/wintitle/diagnostics.h"
#include "desktop/wintitle/surface.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace ovrana::wintitle {

namespace {

using window_host::HostForm;
using window_host::Window;

constexpr const char* kCoverText = "Loading Ovrana...";
constexpr const char* kCoverTextColor = "#dcdcdc";
constexpr const char* kCoverFont = "Segoe UI";
constexpr int kCoverFontPoints = 9;

// One per window object, never removed.
struct CoverRecord {
  std::weak_ptr<Window> window;
  std::shared_ptr<HostForm> cover;
  // Pixels left uncovered at the form's top, clamped to at least 0 at install.
  long top_offset = 0;
  // The wait before a hide takes effect; 0 hides at once.
  long hide_delay_ms = 0;
  // Set by each starting navigation and cleared only by release_navigation_cover. While it is set,
  // completed navigations leave the cover up.
  std::atomic<bool> hold_until_loaded{false};
  // Whether the cover should be up while the host form is; UI thread only.
  bool wanted = false;
  // Guards core, the engine the navigation events were bound to. The binding step stores it on
  // success; it stays null until then.
  std::mutex core_mutex;
  window_host::WebViewCore* core = nullptr;
};

std::mutex g_covers_mutex;
// The map never drops a record, so the form's handlers can hold raw pointers to it.
std::map<std::string, std::shared_ptr<CoverRecord>> g_covers;

std::shared_ptr<CoverRecord> cover_record(const std::string& window_id) {
  std::lock_guard lock(g_covers_mutex);
  auto found = g_covers.find(window_id);
  return found == g_covers.end() ? nullptr : found->second;
}

// Runs action directly when already on the form's thread, otherwise through invoke. Does nothing
// once the window is gone.
void invoke_form(const std::shared_ptr<CoverRecord>& record, const std::function<void()>& action) {
  auto window = record->window.lock();
  if (!window) return;
  auto& form = window->form();
  if (form.invoke_required())
    form.invoke(action);
  else
    action();
}

// UI thread.
void layout(CoverRecord& record, HostForm& form) {
  const auto size = form.client_size();
  const int top = static_cast<int>(record.top_offset);
  // Example: a 1000×700 client with top_offset 36 gives a 1000×664 cover at client point (0,36) in
  // screen terms. A client shorter than the offset gets height 0, not a negative one.
  record.cover->set_bounds(form.point_to_screen({0, top}), {size.width, std::max(0, size.height - top)});
  record.cover->bring_to_front();
}

// UI thread: owned forms here do not hide with their owner, so the cover does it itself.
void follow_visibility(CoverRecord& record, HostForm& form) {
  // A hidden form always hides the cover. A shown form shows it again only while wanted is set, so
  // a cover hidden on purpose stays hidden.
  if (!form.visible())
    record.cover->set_visible(false);
  else if (record.wanted)
    record.cover->set_visible(true);
}

void show(const std::shared_ptr<CoverRecord>& record) {
  invoke_form(record, [&] {
    auto window = record->window.lock();
    if (!window) return;
    layout(*record, window->form());
    // Keeps the cover coming back when the host form is hidden and shown again.
    record->wanted = true;
    if (!record->cover->visible()) record->cover->set_visible(true);
    record->cover->bring_to_front();
    detail::nav_log("nav_cover show");
  });
}

void hide_now(const std::shared_ptr<CoverRecord>& record) {
  invoke_form(record, [&] {
    // Cleared so follow_visibility will not show the cover when the form reappears.
    record->wanted = false;
    record->cover->set_visible(false);
    detail::nav_log("nav_cover hide");
  });
}

void hide(const std::shared_ptr<CoverRecord>& record) {
  // The delayed hide sleeps on a background step that holds its own copy of record. With the
  // default 220 ms, the cover goes about 220 ms after the call. A zero delay, or a step that fails
  // to start, hides at once instead.
  const auto delayed_hide = [record] {
    std::this_thread::sleep_for(std::chrono::milliseconds(record->hide_delay_ms));
    hide_now(record);
  };
  if (record->hide_delay_ms == 0 || !detail::start_step("cover hide", delayed_hide)) hide_now(record);
}

void on_navigation_starting(const std::shared_ptr<CoverRecord>& record, const window_host::NavigationStarting& event) {
  // Set before showing, so the completion of this navigation leaves the cover up until release.
  record->hold_until_loaded.store(true);
  detail::nav_log("NavigationStarting uri=" + event.uri);
  show(record);
}

void on_navigation_completed(const std::shared_ptr<CoverRecord>& record,
                             const window_host::NavigationCompleted& event) {
  detail::nav_log(std::string("NavigationCompleted ok=") + flag(event.is_success) + " err=" + event.web_error_status);
  // While held, the completion is only logged; release_navigation_cover decides when the cover
  // goes.
  if (record->hold_until_loaded.load()) {
    detail::nav_log("nav_cover hold_until_loaded=true, wait for loaded callback");
    return;
  }
  hide(record);
}

// Background thread: the engine behind the view comes up some time after the window.
void bind_navigation_events(const std::shared_ptr<CoverRecord>& record, const FrameTimings& timings) {
  // With the defaults this is up to 120 tries with 119 pauses of 100 ms, about 11.9 s. The engine
  // is read on the UI thread and the handlers are registered there; the pointer is then stored
  // under core_mutex.
  for (int attempt = 0; attempt < timings.bind_attempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(timings.bind_pause);
    window_host::WebViewCore* core = nullptr;
    invoke_form(record, [&] {
      if (auto window = record->window.lock()) core = window->web_view().core();
    });
    // No engine yet; try again after the pause.
    if (!core) continue;
    detail::nav_log("CoreWebView2 ready, bind nav events");
    invoke_form(record, [&] {
      core->on_navigation_starting([record](const auto& event) { on_navigation_starting(record, event); });
      core->on_navigation_completed([record](const auto& event) { on_navigation_completed(record, event); });
    });
    std::lock_guard lock(record->core_mutex);
    record->core = core;
    return;
  }
  detail::nav_log("CoreWebView2 bind timeout");
}

}  // namespace

// Returns what with_host_form returns, so it is false only when the host form never came up within
// cover_attempts. The install step itself always reports true, even for a window that already has
// a cover.
bool install_navigation_cover(Window& win, long top_offset, long r, long g, long b, long hide_delay_ms,
                              const FrameTimings& timings) {
  const std::string color = opaque_color(r, g, b);
  const std::weak_ptr<Window> window = win.weak_from_this();
  const auto install = [&](HostForm& form) {
    // A second install for the same uid stops here and changes nothing.
    if (cover_record(win.uid())) {
      detail::nav_log("nav_cover already installed");
      return true;
    }
    auto record = std::make_shared<CoverRecord>();
    record->window = window;
    record->top_offset = std::max(0L, top_offset);
    record->hide_delay_ms = std::max(0L, hide_delay_ms);
    // A form of its own above the host form: the web view's surface draws over the form's own controls.
    record->cover = form.create_owned_form();
    // Starts hidden; the first starting navigation shows it.
    record->cover->set_visible(false);
    record->cover->set_back_color(color);
    record->cover->set_label(kCoverText, kCoverTextColor, kCoverFont, kCoverFontPoints);
    layout(*record, form);
    // Raw pointers are enough here: g_covers keeps the record for good, and the handlers belong to
    // the form they point at.
    CoverRecord* raw = record.get();
    HostForm* owner = &form;
    form.on_move([raw, owner] { layout(*raw, *owner); });
    form.on_resize([raw, owner] { layout(*raw, *owner); });
    form.on_visible_changed([raw, owner] {
      layout(*raw, *owner);
      follow_visibility(*raw, *owner);
    });
    // Binding gets a step of its own because it may wait seconds for the engine. It holds the
    // record by shared_ptr.
    detail::start_step("cover navigation binding", [record, timings] { bind_navigation_events(record, timings); });
    {
      std::lock_guard lock(g_covers_mutex);
      g_covers.emplace(win.uid(), record);
    }
    detail::nav_log("nav_cover installed");
    return true;
  };
  return detail::with_host_form(win, timings.cover_attempts, timings, detail::HostFormInvoke::when_required, install);
}

bool release_navigation_cover(Window& win, bool hide_cover) {
  auto record = cover_record(win.uid());
  if (!record) {
    detail::nav_log("release_navigation_cover: no state");
    return false;
  }
  // Cleared before any hide, so a later completion hides the cover too. With hide_cover false, the
  // cover stays up until that next completion.
  record->hold_until_loaded.store(false);
  detail::nav_log(std::string("release_navigation_cover: hide=") + flag(hide_cover));
  if (hide_cover) hide(record);
  return true;
}

}  // namespace ovrana::wintitle
