/*
 * Decides which part of a top-level window the cursor is over, from the window rect, the system
 * frame thickness and the caption-button width kept per window. Resize codes are given only while
 * the window is not maximised. The caption strip is checked only when no resize code was found.
 */
#include "desktop/wintitle/hit_test.h"

#include "desktop/winapi/winapi.h"
#include "desktop/wintitle/diagnostics.h"
#include "desktop/wintitle/state.h"
#include "desktop/wintitle/wintitle.h"

#include <algorithm>

namespace ovrana::wintitle {

using namespace winapi;

HitBands hit_bands(const FrameInsets& insets) {
  HitBands bands;
  // Each band is at least HITTEST_EDGE_BAND, and the corner is at least every band. With insets
  // 8,8 the top, side and bottom are each 10 and the corner is 14.
  bands.top = std::max(HITTEST_EDGE_BAND, insets.fy + 2);
  bands.side = std::max(HITTEST_EDGE_BAND, insets.fx + 1);
  bands.bottom = std::max(HITTEST_EDGE_BAND, insets.fy + 1);
  bands.corner = std::max({HITTEST_CORNER_BAND, bands.top, bands.side, bands.bottom});
  return bands;
}

namespace {

std::optional<LRESULT> resize_code(int x, int y, int w, int h, const HitBands& b) {
  // Corners are tested before edges, so the wider corner band wins: x 5, y 12 gives HTTOPLEFT
  // although y 12 lies outside a 10-pixel top band.
  if (x <= b.corner && y <= b.corner) return HTTOPLEFT;
  if (x >= w - b.corner && y <= b.corner) return HTTOPRIGHT;
  if (x <= b.corner && y >= h - b.corner) return HTBOTTOMLEFT;
  if (x >= w - b.corner && y >= h - b.corner) return HTBOTTOMRIGHT;
  if (x <= b.side) return HTLEFT;
  if (x >= w - b.side) return HTRIGHT;
  if (y <= b.top) return HTTOP;
  if (y >= h - b.bottom) return HTBOTTOM;
  return std::nullopt;
}

}  // namespace

namespace detail {

FrameInsets frame_insets() {
  const int padded = GetSystemMetrics(SM_CXPADDEDBORDER);
  // The padded border is added on both axes, and negative sums clamp to zero.
  return {std::max(0, GetSystemMetrics(SM_CXFRAME) + padded), std::max(0, GetSystemMetrics(SM_CYFRAME) + padded)};
}

std::optional<LRESULT> hit_test_for_top_window(HWND hwnd, LPARAM lparam, bool allow_caption) {
  const auto rect = detail::get_rect(hwnd);
  if (!rect) return std::nullopt;
  const int sx = detail::signed_lo(lparam), sy = detail::signed_hi(lparam);
  const int x = sx - rect->left, y = sy - rect->top;
  const int w = rect_width(*rect), h = rect_height(*rect);
  const HitBands bands = hit_bands(frame_insets());
  const bool maximized = is_maximized(hwnd);
  if (dbg_allow(hwnd, "hit_test_common", 30)) {
    dbg_print("_hit_test_for_top_window screen=" + pair_text(sx, sy) + " client=" + pair_text(x, y) +
              " winWH=" + pair_text(w, h) + " max=" + flag(maximized) + " band(top=" + std::to_string(bands.top) +
              ",side=" + std::to_string(bands.side) + ",bottom=" + std::to_string(bands.bottom) +
              ",corner=" + std::to_string(bands.corner) + ")");
  }
  std::optional<LRESULT> code;
  if (!maximized) code = resize_code(x, y, w, h, bands);
  // The caption lies below the top band, above TITLEBAR_H and left of the button area: with w 800
  // and a 140-wide area, x 660 and beyond is not caption.
  if (!code && allow_caption && bands.top <= y && y < TITLEBAR_H && x < w - state::button_area_width(hwnd))
    code = HTCAPTION;
  if (code && trace_allow(hwnd, "hit_test_common_hit", 260)) {
    trace("_hit_test_for_top_window hit=" + std::to_string(*code) + " pos=" + pair_text(x, y) +
          " winWH=" + pair_text(w, h) + " max=" + flag(maximized));
  }
  return code;
}

}  // namespace detail

bool set_caption_button_area(window_host::Window& win, int width) {
  const auto hwnd = detail::resolve(win);
  if (!hwnd) return false;
  state::set_button_area_width(*hwnd, width);
  return true;
}

PositionText position_text(HWND hwnd, LPARAM lparam) {
  const auto rect = detail::get_rect(hwnd);
  // Without a rect both texts read (-1,-1), so the log lines still print.
  if (!rect) return {pair_text(-1, -1), pair_text(-1, -1)};
  return {pair_text(detail::signed_lo(lparam) - rect->left, detail::signed_hi(lparam) - rect->top),
          pair_text(rect_width(*rect), rect_height(*rect))};
}

}  // namespace ovrana::wintitle
