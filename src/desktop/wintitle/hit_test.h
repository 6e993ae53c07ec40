#pragma once
// The top-level window's hit test: resize bands along the edges and corners,
// derived from the frame metrics, and the caption band under the page's title bar.
#include "desktop/wintitle/discovery.h"

#include <optional>

namespace ovrana::wintitle {

struct FrameInsets {
  int fx = 0;
  int fy = 0;
};

struct HitBands {
  int top = 0;
  int side = 0;
  int bottom = 0;
  int corner = 0;
};

struct PositionText {
  std::string pos;
  std::string size;
};

HitBands hit_bands(const FrameInsets& insets);
// For log lines: the point relative to the window's top-left corner and the
// window's size, "(-1,-1)" each when the rectangle cannot be read.
PositionText position_text(HWND hwnd, LPARAM lparam);

namespace detail {

FrameInsets frame_insets();
// A hit code for the screen point in `lparam`, or none where the window's own
// answer should stand.
std::optional<winapi::LRESULT> hit_test_for_top_window(HWND hwnd, LPARAM lparam, bool allow_caption = true);

}  // namespace detail

}  // namespace ovrana::wintitle
