#pragma once
// Screenshots of the test's X display, kept in the build folder for a person to
// look at, and the light in a part of one. The X server tells nothing when a web
// process has painted, so the wait here takes screenshots until light shows.
#include "command_output.h"
#include "desktop_geometry.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace ovrana::testing {

inline std::string screenshot_path(const std::string& name) {
  return std::string(OVRANA_BINARY_DIR) + "/" + name + ".png";
}

// The whole display as `name`.png in the build folder; its path.
inline std::string screenshot(const std::string& name) {
  const std::string path = screenshot_path(name);
  EXPECT_EQ(std::system(("import -window root " + path).c_str()), 0) << path;
  return path;
}

// ImageMagick's `fx` statistic ("maxima", "minima": 0 black to 1 white) over `area`
// of the picture at `path`; -1 when it cannot be read.
inline double light_in(const std::string& path, const Geometry& area, const std::string& fx) {
  const std::string crop = std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
                           std::to_string(area.x) + "+" + std::to_string(area.y);
  const std::string value = command_output("convert " + path + " -crop " + crop + " -format '%[fx:" + fx + "]' info:");
  return value.empty() ? -1.0 : std::stod(value);
}

// Screenshots as `name` until some pixel in `area` is lighter than `threshold`;
// the brightest value of the last one.
inline double wait_for_light(const std::string& name, const Geometry& area, double threshold = 0.3,
                             std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  double brightest = -1;
  wait_until([&] { return (brightest = light_in(screenshot(name), area, "maxima")) > threshold; }, limit,
             std::chrono::milliseconds(200));
  return brightest;
}

}  // namespace ovrana::testing
