/*
 * Finds a window's top-level handle on a background thread and swaps in the frame procedure.
 * install hands the work to a thread tied to the window. install_on_this_thread polls for the
 * handle, records the current procedure with the window's options and timings in the shared
 * install table, and only then swaps it in. After the swap it caches the handle under the window's
 * uid, hooks the web view's child windows now and again later, and asks for the frame again.
 */
#include "desktop/winapi/winapi.h"
#include "desktop/wintitle/background.h"
#include "desktop/wintitle/child_hit_test.h"
#include "desktop/wintitle/diagnostics.h"
#include "desktop/wintitle/frame_procedure.h"
#include "desktop/wintitle/wintitle.h"

#include <thread>

namespace ovrana::wintitle {

using namespace winapi;

namespace {

// Traces only tries 0, 20, 60, 120 and the last one, which is 179 with the default 180 attempts.
bool traced_attempt(int attempt, int attempts) {
  return attempt == 0 || attempt == 20 || attempt == 60 || attempt == 120 || attempt == attempts - 1;
}

std::optional<HWND> search(Window& win, const FrameTimings& timings) {
  for (int attempt = 0; attempt < timings.search_attempts; ++attempt) {
    if (traced_attempt(attempt, timings.search_attempts)) {
      detail::trace("install waiting hwnd idx=" + std::to_string(attempt) + " win_id=" + win.uid());
    }
    // A found handle returns without sleeping. With the defaults, a window that never appears
    // gives up after 180 pauses of 30 ms, about 5.4 s.
    if (auto hwnd = detail::find_hwnd(win)) return hwnd;
    std::this_thread::sleep_for(timings.search_pause);
  }
  return std::nullopt;
}

void install_on_this_thread(Window& win, bool emulate_snap, const FrameTimings& timings) {
  detail::trace("install begin win_id=" + win.uid() + " emulate_snap=" + flag(emulate_snap));
  const auto found = search(win, timings);
  if (!found) {
    always_log("HWND not found");
    detail::trace("install failed no hwnd win_id=" + win.uid());
    return;
  }
  const HWND hwnd = *found;
  if (state::install_record(hwnd)) {
    detail::trace("install skip already-hooked hwnd=" + hex(hwnd));
    return;
  }
  const std::string cls = detail::hwnd_class(hwnd);
  detail::trace("install target hwnd=" + hex(hwnd) + " class=" + (cls.empty() ? "<unknown>" : cls));
  const auto old = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
  // There is nothing to chain to, so the window is left as it was.
  if (!old) {
    always_log("invalid old WndProc HWND=" + hex(hwnd));
    detail::trace("install failed invalid old wndproc hwnd=" + hex(hwnd));
    return;
  }
  // The record comes first, so the replacement never runs without its previous procedure.
  if (!state::add_install_record(hwnd, {frame_procedure, old, emulate_snap, win.weak_from_this(), timings})) {
    // Another install stored its record first, between the check above and this one.
    detail::trace("install skip already-hooked hwnd=" + hex(hwnd));
    return;
  }
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(frame_procedure));
  state::cache_hwnd(win.uid(), hwnd);
  detail::install_child_hit_test(win, hwnd);
  detail::retry_install_child_hit_test(win.weak_from_this(), hwnd, timings);
  frame_changed(hwnd);
  if (debug_enabled()) {
    detail::dbg_print("install hwnd=" + hex(hwnd) + " emulate_snap=" + flag(emulate_snap) +
                      " rect=" + rect_text(detail::get_rect(hwnd)));
  }
  always_log("WndProc installed HWND=" + hex(hwnd));
  detail::trace("install ok hwnd=" + hex(hwnd) + " emulate_snap=" + flag(emulate_snap));
}

}  // namespace

void install(Window& win, bool emulate_snap, const FrameTimings& timings) {
  detail::start_for_window("install", win.weak_from_this(), [emulate_snap, timings](Window& window) {
    install_on_this_thread(window, emulate_snap, timings);
  });
}

}  // namespace ovrana::wintitle
