/*
 * Subclasses the web view's child windows so that their WM_NCHITTEST first asks the top-level hit
 * test. This lets the edges and the caption band answer even where the page covers them.
 * install_child_hit_test gathers the children plus the form's handles and stores a ChildRecord for
 * each new web view child before swapping its window procedure. retry_install_child_hit_test
 * repeats this on a daemon step for children that appear later. child_procedure finds the record
 * by handle, forwards every other message to the saved procedure, and writes rate-limited traces.
 */
#include "desktop/wintitle/child_hit_test.h"

#include "desktop/winapi/winapi.h"
#include "desktop/wintitle/background.h"
#include "desktop/wintitle/diagnostics.h"
#include "desktop/wintitle/hit_test.h"

#include <algorithm>
#include <thread>

namespace ovrana::wintitle {

using namespace winapi;

namespace {

// Merges both sources, drops the top window and duplicates, and keeps first-seen order; e.g. [A,
// B] plus [B, C] gives [A, B, C].
std::vector<HWND> candidates(Window& win, HWND top) {
  std::vector<HWND> all = detail::enum_child_hwnds(top);
  for (HWND hwnd : detail::dump_form_handles(win)) all.push_back(hwnd);
  std::vector<HWND> unique;
  for (HWND hwnd : all) {
    if (hwnd != top && std::find(unique.begin(), unique.end(), hwnd) == unique.end()) unique.push_back(hwnd);
  }
  return unique;
}

}  // namespace

namespace detail {

void install_child_hit_test(Window& win, HWND top) {
  const std::vector<HWND> children = candidates(win, top);
  if (detail::trace_allow(top, "enum_children", 20)) {
    for (HWND hwnd : children) detail::trace("child hwnd=" + hex(hwnd) + " class=" + detail::hwnd_class(hwnd));
  }
  std::weak_ptr<Window> window = win.weak_from_this();
  for (HWND hwnd : children) {
    // Handles already recorded, destroyed or not web view children are skipped, so a repeated pass
    // never subclasses a child twice.
    if (state::child_record(hwnd) || !IsWindow(hwnd) || !looks_like_webview_child(hwnd)) continue;
    const bool installed = state::add_child_record_once(hwnd, [&]() -> std::optional<ChildRecord> {
      const auto old = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
      // A child whose current procedure reads as zero gets no record and keeps its procedure.
      if (!old) return std::nullopt;
      // The record holds the window weakly, so the subclass never keeps the window alive.
      return ChildRecord{child_procedure, old, top, window};
    });
    // When no record was added, the window procedure is left untouched.
    if (!installed) continue;
    // The record comes first, so the replacement never runs without its previous procedure.
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(child_procedure));
    detail::trace("child subclass installed hwnd=" + hex(hwnd) + " class=" + detail::hwnd_class(hwnd) +
                  " parent=" + hex(top));
  }
}

void retry_install_child_hit_test(const std::weak_ptr<Window>& win, HWND top, const FrameTimings& timings) {
  start_step("child hit test passes", [window = win, top, timings] {
    // Runs timings.child_passes passes with a pause after each, including the last; e.g. 3 passes
    // with 200 ms pauses take about 600 ms. The window is locked only during install, not during
    // the sleep, and a gone window ends the loop.
    for (int pass = 0; pass < timings.child_passes; ++pass) {
      if (auto alive = window.lock())
        install_child_hit_test(*alive, top);
      else
        return;
      std::this_thread::sleep_for(timings.child_pass_pause);
    }
  });
}

}  // namespace detail

LRESULT child_procedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  const auto record = state::child_record(hwnd);
  // Without a record there is no previous procedure to forward to, so the default procedure
  // answers.
  if (!record) return DefWindowProcW(hwnd, msg, wparam, lparam);
  if (msg != WM_NCHITTEST) return CallWindowProcW(record->old, hwnd, msg, wparam, lparam);
  const std::string cls = detail::hwnd_class(hwnd);
  if (detail::trace_allow(hwnd, "child_nchittest_seen", 400)) {
    detail::trace("child WM_NCHITTEST seen hwnd=" + hex(hwnd) + " class=" + cls);
  }
  // A code from the top-level hit test wins; without one, the child's saved procedure gives the
  // answer.
  if (auto code = detail::hit_test_for_top_window(record->parent, lparam, true)) {
    if (detail::trace_allow(hwnd, "child_nchittest_hit", 260)) {
      detail::trace("child WM_NCHITTEST hwnd=" + hex(hwnd) + " class=" + cls + " hit=" + std::to_string(*code));
    }
    return *code;
  }
  const LRESULT answer = CallWindowProcW(record->old, hwnd, msg, wparam, lparam);
  const auto [pos, size] = position_text(record->parent, lparam);
  // A resize code from the child while the parent is maximized goes to the navigation log,
  // rate-limited by trace_allow.
  if (is_resize_hit(answer) && detail::is_maximized(record->parent) &&
      detail::trace_allow(hwnd, "child_resize_hit_when_max", 400)) {
    detail::nav_log("child_nchittest_resize ret=" + std::to_string(answer) + " hwnd=" + hex(hwnd) + " class=" + cls +
                    " pos=" + pos + " winWH=" + size);
  }
  if (detail::trace_allow(hwnd, "child_nchittest_passthrough", 200)) {
    detail::trace("child WM_NCHITTEST passthrough hwnd=" + hex(hwnd) + " class=" + cls +
                  " ret=" + std::to_string(answer) + " pos=" + pos + " winWH=" + size);
  }
  return answer;
}

}  // namespace ovrana::wintitle
