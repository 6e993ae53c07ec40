#pragma once
// Where windows stand on the test's X display, read with xdotool and xprop. The X
// server announces nothing when the window manager has placed a window, so the
// waits here look again until the wanted geometry shows.
#include "command_output.h"
#include "wait_until.h"

#include <chrono>
#include <functional>
#include <ostream>
#include <regex>
#include <string>

namespace ovrana::testing {

// Each look starts a process.
inline constexpr std::chrono::milliseconds DESKTOP_LOOK_INTERVAL{100};

struct Geometry {
  int x = -1, y = -1, width = -1, height = -1;
  bool operator==(const Geometry&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Geometry& g) {
  return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

// Four numbers in the order x, y, width, height, found by `pattern`; all -1 when absent.
inline Geometry parse_geometry(const std::string& text, const std::string& pattern) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(pattern))) return {};
  return {.x = std::stoi(m[1]), .y = std::stoi(m[2]), .width = std::stoi(m[3]), .height = std::stoi(m[4])};
}

// The id of the first visible window titled exactly `title`; empty while there is none.
inline std::string visible_window_id(const std::string& title) {
  std::string id = command_output("xdotool search --onlyvisible --name '^" + title + "$' | head -1");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

inline std::string wait_for_visible_window(const std::string& title,
                                           std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  std::string id;
  wait_until([&] { return !(id = visible_window_id(title)).empty(); }, limit, DESKTOP_LOOK_INTERVAL);
  return id;
}

inline Geometry geometry_of(const std::string& window_id) {
  return parse_geometry(command_output("xdotool getwindowgeometry --shell " + window_id),
                        "X=(-?\\d+)\\s+Y=(-?\\d+)\\s+WIDTH=(\\d+)\\s+HEIGHT=(\\d+)");
}

// The desktop's work area as the window manager publishes it.
inline Geometry work_area() {
  return parse_geometry(command_output("xprop -root _NET_WORKAREA"), "= (\\d+), (\\d+), (\\d+), (\\d+)");
}

// The window's geometry once `wanted` holds for it, or the last one read at the limit.
inline Geometry wait_for_geometry(const std::string& window_id, const std::function<bool(const Geometry&)>& wanted,
                                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  Geometry g;
  wait_until([&] { return wanted(g = geometry_of(window_id)); }, limit, DESKTOP_LOOK_INTERVAL);
  return g;
}

inline Geometry wait_for_geometry(const std::string& window_id, const Geometry& wanted,
                                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return wait_for_geometry(
      window_id, [&](const Geometry& g) { return g == wanted; }, limit);
}

}  // namespace ovrana::testing
