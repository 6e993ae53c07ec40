#pragma once
// The notes window's size rules: the size a new window opens at, read from the
// settings, and the bounds its title bar reports for the next opening.
#include "platform/json.h"

#include <optional>

namespace ovrana::notes_sizes {

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// The stored width and height: zero, empty or null give 480 and 760 each, a
// value that is no whole number gives 480 x 760 for both; then 360..1800 x 500..1800.
Size opening_size(const Json& stored_width, const Json& stored_height);

// The reported bounds clamped to 360..1800 x 460..1800 (empty or null count as
// 0, fractions are cut); nullopt when either is no whole number.
std::optional<Size> reported_bounds(const Json& width, const Json& height);

}  // namespace ovrana::notes_sizes
