#pragma once
// A window on the test's X server as the GUI tests see it from outside: its
// geometry, the pointer driven by xdotool, and the screen captured to a file.
#include "command_output.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>

namespace ovrana::testing {

struct Geometry {
  int x = -1, y = -1, width = -1, height = -1;
  bool operator==(const Geometry&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Geometry& g) {
  return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

inline Geometry geometry_of(const std::string& window) {
  const std::string text = command_output("xdotool getwindowgeometry --shell " + window);
  std::smatch m;
  Geometry g;
  if (std::regex_search(text, m, std::regex("X=(-?\\d+)\\s+Y=(-?\\d+)\\s+WIDTH=(\\d+)\\s+HEIGHT=(\\d+)"))) {
    g = {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
  }
  return g;
}

// The X server tells nothing when the window manager has placed the window:
// look again until it has.
inline Geometry wait_for_geometry(const std::string& window, const std::function<bool(const Geometry&)>& wanted) {
  Geometry g;
  for (int attempt = 0; attempt < 100; ++attempt) {
    g = geometry_of(window);
    if (wanted(g)) return g;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return g;
}

inline Geometry wait_for_geometry(const std::string& window, const Geometry& wanted) {
  return wait_for_geometry(window, [&](const Geometry& g) { return g == wanted; });
}

// The first visible window whose name is exactly `name`; empty while there is none.
inline std::string visible_window(const std::string& name) {
  std::string id = command_output("xdotool search --onlyvisible --name '^" + name + "$' | head -1");
  while (!id.empty() && id.back() == '\n') id.pop_back();
  return id;
}

// Presses at `from`, moves in steps to `to` and releases: the window manager
// follows the pointer from the press on, however many steps it sees.
inline void drag(int from_x, int from_y, int to_x, int to_y) {
  command_output("xdotool mousemove " + std::to_string(from_x) + " " + std::to_string(from_y) + " mousedown 1");
  for (int step = 1; step <= 10; ++step) {
    command_output("xdotool mousemove " + std::to_string(from_x + (to_x - from_x) * step / 10) + " " +
                   std::to_string(from_y + (to_y - from_y) * step / 10) + " sleep 0.05");
  }
  command_output("xdotool mouseup 1");
}

inline void click(int x, int y) {
  command_output("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

// Saves the whole screen; false when it could not.
inline bool screenshot(const std::string& path) { return std::system(("import -window root " + path).c_str()) == 0; }

// The brightest value (0 to 1) of a part of a saved screen; -1 when it cannot be read.
inline double brightest(const std::string& shot, const Geometry& part) {
  const std::string value =
      command_output("convert " + shot + " -crop " + std::to_string(part.width) + "x" + std::to_string(part.height) +
                     "+" + std::to_string(part.x) + "+" + std::to_string(part.y) + " -format '%[fx:maxima]' info:");
  return value.empty() ? -1.0 : std::stod(value);
}

}  // namespace ovrana::testing
