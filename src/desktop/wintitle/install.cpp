#include "desktop/winapi/winapi.h"
#include "desktop/wintitle/child_hit_test.h"
#include "desktop/wintitle/diagnostics.h"
#include "desktop/wintitle/frame_procedure.h"
#include "desktop/wintitle/wintitle.h"
#include "platform/daemon_steps.h"

#include <chrono>
#include <thread>

namespace ovrana::wintitle {

using namespace winapi;

namespace {

constexpr int kSearchAttempts = 180;
constexpr auto kSearchPause = std::chrono::milliseconds(30);

bool traced_attempt(int attempt) {
  return attempt == 0 || attempt == 20 || attempt == 60 || attempt == 120 || attempt == kSearchAttempts - 1;
}

std::optional<HWND> search(Window& win) {
  for (int attempt = 0; attempt < kSearchAttempts; ++attempt) {
    if (traced_attempt(attempt)) {
      _trace("install waiting hwnd idx=" + std::to_string(attempt) + " win_id=" + win.uid());
    }
    if (auto hwnd = _find_hwnd(win)) return hwnd;
    std::this_thread::sleep_for(kSearchPause);
  }
  return std::nullopt;
}

void install_on_this_thread(const std::shared_ptr<Window>& win, bool emulate_snap) {
  _trace("install begin win_id=" + win->uid() + " emulate_snap=" + flag(emulate_snap));
  const auto found = search(*win);
  if (!found) {
    always_log("HWND not found");
    _trace("install failed no hwnd win_id=" + win->uid());
    return;
  }
  const HWND hwnd = *found;
  if (state::install_record(hwnd)) {
    _trace("install skip already-hooked hwnd=" + hex(hwnd));
    return;
  }
  const std::string cls = _hwnd_class(hwnd);
  _trace("install target hwnd=" + hex(hwnd) + " class=" + (cls.empty() ? "<unknown>" : cls));
  const auto old = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
  if (!old) {
    always_log("invalid old WndProc HWND=" + hex(hwnd));
    _trace("install failed invalid old wndproc hwnd=" + hex(hwnd));
    return;
  }
  // The record comes first, so the replacement never runs without its previous procedure.
  if (!state::add_install_record(hwnd, {frame_procedure, old, emulate_snap, win})) {
    _trace("install skip already-hooked hwnd=" + hex(hwnd));
    return;
  }
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(frame_procedure));
  state::cache_hwnd(win->uid(), hwnd);
  _install_child_hit_test(*win, hwnd);
  _retry_install_child_hit_test(win, hwnd);
  frame_changed(hwnd);
  if (debug_enabled()) {
    _dbg_print("install hwnd=" + hex(hwnd) + " emulate_snap=" + flag(emulate_snap) +
               " rect=" + rect_text(_get_rect(hwnd)));
  }
  always_log("WndProc installed HWND=" + hex(hwnd));
  _trace("install ok hwnd=" + hex(hwnd) + " emulate_snap=" + flag(emulate_snap));
}

}  // namespace

void install(Window& win, bool emulate_snap) {
  std::shared_ptr<Window> window;
  try {
    window = win.shared_from_this();
    daemon_steps::start([window, emulate_snap] {
      try {
        install_on_this_thread(window, emulate_snap);
      } catch (const std::exception& e) {
        always_log(std::string("install failed: ") + e.what());
        _trace(std::string("install exception: ") + e.what());
      }
    });
  } catch (const std::exception& e) {
    always_log(std::string("install failed: ") + e.what());
    _trace(std::string("install exception: ") + e.what());
  }
}

}  // namespace ovrana::wintitle
