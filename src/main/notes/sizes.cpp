/*
 * Turns stored and reported notes window sizes into clamped whole pixels. Each side is read as a
 * whole number, with a blank value reading as 0, and then clamped to its range. A stored size that
 * cannot be read falls back to the default, while a report that cannot be read is refused.
 */
#include "main/notes/sizes.h"

#include "core/settings_parse.h"

#include <algorithm>

namespace ovrana::notes_sizes {

namespace {

constexpr int kMinWidth = 360;
constexpr int kMaxSide = 1800;
constexpr int kMinOpeningHeight = 500;
constexpr int kMinReportedHeight = 460;
constexpr int kFallbackWidth = 480;
constexpr int kFallbackHeight = 760;

bool blank(const Json& value) { return value.is_null() || (value.is_string() && value.get<std::string>().empty()); }

// Empty and null read as 0; anything else as settings read a whole number.
std::optional<long long> whole_number(const Json& value) {
  // A blank side reads as 0. opening_size takes 0 as the default, while reported_bounds clamps it
  // up to the minimum, so a blank reported width becomes 360.
  if (blank(value)) return 0;
  return settings::to_integer(value);
}

// Clamping in long long before narrowing turns a stored 10000000000 into 1800 instead of letting
// it wrap.
int clamp(long long value, int low, int high) { return static_cast<int>(std::clamp<long long>(value, low, high)); }

}  // namespace

Size opening_size(const Json& stored_width, const Json& stored_height) {
  const auto width = whole_number(stored_width);
  const auto height = whole_number(stored_height);
  long long w = kFallbackWidth, h = kFallbackHeight;
  // Both sides must read, or both fall back. For example, ("abc", 900) opens at 480 x 760, while
  // (0, 900) opens at 480 x 900.
  if (width && height) {
    w = *width == 0 ? kFallbackWidth : *width;
    h = *height == 0 ? kFallbackHeight : *height;
  }
  return {clamp(w, kMinWidth, kMaxSide), clamp(h, kMinOpeningHeight, kMaxSide)};
}

std::optional<Size> reported_bounds(const Json& width, const Json& height) {
  const auto w = whole_number(width);
  const auto h = whole_number(height);
  if (!w || !h) return std::nullopt;
  return Size{clamp(*w, kMinWidth, kMaxSide), clamp(*h, kMinReportedHeight, kMaxSide)};
}

}  // namespace ovrana::notes_sizes
