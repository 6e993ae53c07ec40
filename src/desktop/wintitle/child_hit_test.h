#pragma once
// The web view's child windows answer the top-level hit test where it gives a
// code, so the edges and the caption band work also where the page covers them.
#include "desktop/wintitle/discovery.h"

namespace ovrana::wintitle {

winapi::LRESULT child_procedure(HWND hwnd, winapi::UINT msg, winapi::WPARAM wparam, LPARAM lparam);

namespace detail {

void install_child_hit_test(Window& win, HWND top);
// Further passes on a thread of its own, for children that appear later; they
// end early when the window is gone.
void retry_install_child_hit_test(const std::weak_ptr<Window>& win, HWND top, const FrameTimings& timings);

}  // namespace detail
}  // namespace ovrana::wintitle
