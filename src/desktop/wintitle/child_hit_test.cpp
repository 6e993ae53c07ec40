#include "desktop/wintitle/child_hit_test.h"

#include "desktop/winapi/winapi.h"
#include "desktop/wintitle/diagnostics.h"
#include "desktop/wintitle/hit_test.h"
#include "platform/daemon_steps.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace ovrana::wintitle {

using namespace winapi;

namespace {

constexpr int kRetryPasses = 20;
constexpr auto kRetryPause = std::chrono::milliseconds(200);

std::vector<HWND> candidates(Window& win, HWND top) {
  std::vector<HWND> all = _enum_child_hwnds(top);
  for (HWND hwnd : _dump_form_handles(win)) all.push_back(hwnd);
  std::vector<HWND> unique;
  for (HWND hwnd : all) {
    if (hwnd != top && std::find(unique.begin(), unique.end(), hwnd) == unique.end()) unique.push_back(hwnd);
  }
  return unique;
}

}  // namespace

void _install_child_hit_test(Window& win, HWND top) {
  try {
    const std::vector<HWND> children = candidates(win, top);
    if (_trace_allow(top, "enum_children", 20)) {
      for (HWND hwnd : children) _trace("child hwnd=" + hex(hwnd) + " class=" + _hwnd_class(hwnd));
    }
    std::weak_ptr<Window> window = win.weak_from_this();
    for (HWND hwnd : children) {
      if (state::child_record(hwnd) || !IsWindow(hwnd) || !_looks_like_webview_child(hwnd)) continue;
      const bool installed = state::add_child_record_once(hwnd, [&]() -> std::optional<ChildRecord> {
        const auto old = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
        if (!old) return std::nullopt;
        return ChildRecord{child_procedure, old, top, window};
      });
      if (!installed) continue;
      // The record comes first, so the replacement never runs without its previous procedure.
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(child_procedure));
      _trace("child subclass installed hwnd=" + hex(hwnd) + " class=" + _hwnd_class(hwnd) + " parent=" + hex(top));
    }
  } catch (const std::exception& e) {
    _trace(std::string("_install_child_hit_test failed: ") + e.what());
  }
}

void _retry_install_child_hit_test(const std::shared_ptr<Window>& win, HWND top) {
  daemon_steps::start([window = std::weak_ptr<Window>(win), top] {
    for (int pass = 0; pass < kRetryPasses; ++pass) {
      if (auto alive = window.lock())
        _install_child_hit_test(*alive, top);
      else
        return;
      std::this_thread::sleep_for(kRetryPause);
    }
  });
}

LRESULT child_procedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  const auto record = state::child_record(hwnd);
  if (!record) return DefWindowProcW(hwnd, msg, wparam, lparam);
  if (msg != WM_NCHITTEST) return CallWindowProcW(record->old, hwnd, msg, wparam, lparam);
  const std::string cls = _hwnd_class(hwnd);
  if (_trace_allow(hwnd, "child_nchittest_seen", 400)) {
    _trace("child WM_NCHITTEST seen hwnd=" + hex(hwnd) + " class=" + cls);
  }
  if (auto code = _hit_test_for_top_window(record->parent, lparam, true)) {
    if (_trace_allow(hwnd, "child_nchittest_hit", 260)) {
      _trace("child WM_NCHITTEST hwnd=" + hex(hwnd) + " class=" + cls + " hit=" + std::to_string(*code));
    }
    return *code;
  }
  const LRESULT answer = CallWindowProcW(record->old, hwnd, msg, wparam, lparam);
  const auto [pos, size] = position_text(record->parent, lparam);
  if (is_resize_hit(answer) && _is_maximized(record->parent) && _trace_allow(hwnd, "child_resize_hit_when_max", 400)) {
    _nav_log("child_nchittest_resize ret=" + std::to_string(answer) + " hwnd=" + hex(hwnd) + " class=" + cls +
             " pos=" + pos + " winWH=" + size);
  }
  if (_trace_allow(hwnd, "child_nchittest_passthrough", 200)) {
    _trace("child WM_NCHITTEST passthrough hwnd=" + hex(hwnd) + " class=" + cls + " ret=" + std::to_string(answer) +
           " pos=" + pos + " winWH=" + size);
  }
  return answer;
}

}  // namespace ovrana::wintitle
