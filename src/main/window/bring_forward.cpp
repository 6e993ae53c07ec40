/*
 * Each step is guarded separately, so a failed restore still lets the window be shown and raised.
 */
#include "main/window/bring_forward.h"

#include "main/background_steps.h"
#include "platform/ascii_text.h"

namespace ovrana {

void bring_forward(window_host::Window& win) {
  using background_steps::guarded;
  guarded([&] {
    if (ascii_text::to_lower(win.state()) == "minimized") win.restore();
  });
  guarded([&] { win.show(); });
  guarded([&] { win.bring_to_front(); });
}

}  // namespace ovrana
