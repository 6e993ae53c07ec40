#pragma once
// The pointer on the test's X display, driven by xdotool as a user's hand would.
#include "command_output.h"

#include <string>

namespace ovrana::testing {

inline std::string pointer_at(int x, int y) {
  return "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y);
}

// Presses at `from`, moves in steps to `to` and releases: the window manager
// follows the pointer from the press on, however many steps it sees.
inline void drag(int from_x, int from_y, int to_x, int to_y) {
  command_output(pointer_at(from_x, from_y) + " mousedown 1");
  for (int step = 1; step <= 10; ++step) {
    command_output(pointer_at(from_x + (to_x - from_x) * step / 10, from_y + (to_y - from_y) * step / 10) +
                   " sleep 0.05");
  }
  command_output("xdotool mouseup 1");
}

inline void click(int x, int y) { command_output(pointer_at(x, y) + " click 1"); }

inline void double_click(int x, int y) { command_output(pointer_at(x, y) + " click --repeat 2 --delay 120 1"); }

}  // namespace ovrana::testing
