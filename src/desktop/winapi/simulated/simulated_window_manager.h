#pragma once
// A deterministic screen for the window manager model: monitors, work areas,
// metrics and pointer set by the test; a move or sizing loop follows a scripted
// pointer path and ends with its release. Everything runs on the calling thread;
// posted messages wait until the test runs them.
#include "desktop/winapi/window_manager.h"

#include <deque>
#include <utility>

namespace ovrana::winapi {

class SimulatedWindowManager : public WindowManager {
 public:
  // One 1920 x 1080 monitor with a 40-pixel taskbar at the bottom; frame
  // metrics giving insets of 8 pixels.
  SimulatedWindowManager();

  void set_monitors(std::vector<Monitor> monitors);
  void set_metric(int index, int value);
  void set_cursor(POINT point);
  // GetCursorPos fails while set.
  void set_cursor_unavailable(bool unavailable);
  // The path the pointer takes during the next move or sizing loop, after which
  // the button is released; without one the loop ends where it began.
  void script_pointer(std::vector<POINT> path);
  // Runs the posted messages and returns how many ran.
  int run_posted();
  HWND foreground() const;

 protected:
  std::vector<Monitor> monitors_impl() const override;
  int metric_impl(int index) const override;
  bool cursor_impl(POINT* point) const override;
  void activate_impl(HWND hwnd) override;
  bool move_loop_impl(HWND hwnd) override;
  bool size_loop_impl(HWND hwnd, WPARAM wmsz) override;
  void post_to_ui_thread_impl(std::function<void()> action) override;

 private:
  std::vector<POINT> take_script();
  bool follow_pointer(HWND hwnd, bool moving, WPARAM wmsz);

  mutable std::mutex sim_mutex_;
  std::vector<Monitor> monitors_;
  std::map<int, int> metrics_;
  POINT cursor_;
  bool cursor_unavailable_ = false;
  std::vector<POINT> script_;
  std::deque<std::function<void()>> posted_;
  HWND foreground_ = 0;
};

}  // namespace ovrana::winapi
