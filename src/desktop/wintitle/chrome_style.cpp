#include "desktop/winapi/winapi.h"
#include "desktop/wintitle/diagnostics.h"
#include "desktop/wintitle/discovery.h"
#include "desktop/wintitle/wintitle.h"

namespace ovrana::wintitle {

using namespace winapi;

namespace {

// The layer always has the attribute call, so the tuning is never skipped here.
void tune_custom_chrome_visuals(HWND hwnd) {
  const BOOL dark = TRUE;
  DwmSetWindowAttribute(hwnd, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof dark);
  const DWORD no_border = DWM_COLOR_NONE;
  DwmSetWindowAttribute(hwnd, DWMWA_BORDER_COLOR, &no_border, sizeof no_border);
  const DWORD caption = 0x050505;
  DwmSetWindowAttribute(hwnd, DWMWA_CAPTION_COLOR, &caption, sizeof caption);
}

// The window's handle while it is a window.
std::optional<HWND> live_hwnd(Window& win) {
  const auto hwnd = detail::resolve(win);
  if (!hwnd || !IsWindow(*hwnd)) return std::nullopt;
  return hwnd;
}

bool restyle(Window& win, LONG_PTR set, LONG_PTR clear, bool custom_chrome) {
  const auto hwnd = live_hwnd(win);
  if (!hwnd) return false;
  const LONG_PTR style = GetWindowLongPtrW(*hwnd, GWL_STYLE);
  SetWindowLongPtrW(*hwnd, GWL_STYLE, (style | set) & ~clear);
  // Joining before the frame change lets that very WM_NCCALCSIZE make the whole window client area.
  if (custom_chrome) state::add_custom_chrome(*hwnd);
  frame_changed(*hwnd);
  if (custom_chrome) tune_custom_chrome_visuals(*hwnd);
  return true;
}

}  // namespace

bool enable_custom_chrome(Window& win) {
  return restyle(win, WS_CAPTION | WS_BORDER | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_SYSMENU, 0, true);
}

bool ensure_resizable_frame(Window& win) {
  return restyle(win, WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_SYSMENU, 0, false);
}

bool enforce_borderless_chrome(Window& win) {
  return restyle(win, WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_SYSMENU, WS_CAPTION | WS_BORDER | WS_THICKFRAME, false);
}

bool force_frame_refresh(Window& win) {
  const auto hwnd = live_hwnd(win);
  if (!hwnd) return false;
  frame_changed(*hwnd);
  return true;
}

}  // namespace ovrana::wintitle
