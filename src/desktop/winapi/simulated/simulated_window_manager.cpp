/*
 * A test screen whose monitors, metrics, pointer and foreground window are plain fields under
 * sim_mutex_, set by the test and read back by the layer's calls. Posted actions queue until
 * run_posted runs them, and move or sizing loops replay the scripted pointer path synchronously
 * before returning.
 */
#include "desktop/winapi/simulated/simulated_window_manager.h"

namespace ovrana::winapi {

SimulatedWindowManager::SimulatedWindowManager() {
  // A work area 1040 high leaves 40 pixels at the bottom, and a frame of 4 plus a padded border of
  // 4 gives the 8-pixel inset.
  monitors_.push_back(Monitor{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}});
  metrics_ = {{SM_CXSCREEN, 1920}, {SM_CYSCREEN, 1080}, {SM_CYCAPTION, 23},
              {SM_CXFRAME, 4},     {SM_CYFRAME, 4},     {SM_CXPADDEDBORDER, 4}};
}

void SimulatedWindowManager::set_monitors(std::vector<Monitor> monitors) {
  std::lock_guard lock(sim_mutex_);
  monitors_ = std::move(monitors);
}

void SimulatedWindowManager::set_metric(int index, int value) {
  std::lock_guard lock(sim_mutex_);
  metrics_[index] = value;
}

void SimulatedWindowManager::set_cursor(POINT point) {
  std::lock_guard lock(sim_mutex_);
  cursor_ = point;
}

void SimulatedWindowManager::set_cursor_unavailable(bool unavailable) {
  std::lock_guard lock(sim_mutex_);
  cursor_unavailable_ = unavailable;
}

void SimulatedWindowManager::script_pointer(std::vector<POINT> path) {
  std::lock_guard lock(sim_mutex_);
  script_ = std::move(path);
}

// Each action runs outside the lock, so it may post more; those run in the same call, which ends
// only when the queue is empty.
int SimulatedWindowManager::run_posted() {
  int ran = 0;
  for (;;) {
    std::function<void()> action;
    {
      std::lock_guard lock(sim_mutex_);
      if (posted_.empty()) return ran;
      action = std::move(posted_.front());
      posted_.pop_front();
    }
    action();
    ++ran;
  }
}

HWND SimulatedWindowManager::foreground() const {
  std::lock_guard lock(sim_mutex_);
  return foreground_;
}

std::vector<Monitor> SimulatedWindowManager::monitors_impl() const {
  std::lock_guard lock(sim_mutex_);
  return monitors_;
}

// An index that was never set reads as 0.
int SimulatedWindowManager::metric_impl(int index) const {
  std::lock_guard lock(sim_mutex_);
  const auto found = metrics_.find(index);
  return found == metrics_.end() ? 0 : found->second;
}

bool SimulatedWindowManager::cursor_impl(POINT* point) const {
  std::lock_guard lock(sim_mutex_);
  if (cursor_unavailable_) return false;
  *point = cursor_;
  return true;
}

void SimulatedWindowManager::activate_impl(HWND hwnd) {
  std::lock_guard lock(sim_mutex_);
  foreground_ = hwnd;
}

// Empties the script, so one path drives only one loop.
std::vector<POINT> SimulatedWindowManager::take_script() {
  std::lock_guard lock(sim_mutex_);
  return std::exchange(script_, {});
}

// Returns true without placing anything when the window rect or the cursor is unavailable. Offsets
// are taken from the loop's starting pointer, not the previous point: start {100, 100, 900, 700},
// origin (150, 110) and point (250, 160) give dx 100, dy 50 and a move to {200, 150, 1000, 750}.
// The cursor ends at the last point.
bool SimulatedWindowManager::follow_pointer(HWND hwnd, bool moving, WPARAM wmsz) {
  RECT start;
  POINT origin;
  if (!window_rect(hwnd, &start) || !cursor_impl(&origin)) return true;
  for (const POINT& p : take_script()) {
    const LONG dx = p.x - origin.x, dy = p.y - origin.y;
    const RECT moved{start.left + dx, start.top + dy, start.right + dx, start.bottom + dy};
    place_during_loop(hwnd, moving ? moved : sized_rect(start, wmsz, dx, dy));
    set_cursor(p);
  }
  return true;
}

bool SimulatedWindowManager::move_loop_impl(HWND hwnd) { return follow_pointer(hwnd, true, 0); }

bool SimulatedWindowManager::size_loop_impl(HWND hwnd, WPARAM wmsz) { return follow_pointer(hwnd, false, wmsz); }

void SimulatedWindowManager::post_to_ui_thread_impl(std::function<void()> action) {
  std::lock_guard lock(sim_mutex_);
  posted_.push_back(std::move(action));
}

}  // namespace ovrana::winapi
