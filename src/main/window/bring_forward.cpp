#include "main/window/bring_forward.h"

#include "platform/ascii_text.h"

namespace ovrana {

namespace {

template <typename Call>
void ignoring_errors(Call&& call) {
  try {
    call();
  } catch (...) {
  }
}

}  // namespace

void bring_forward(window_host::Window& win) {
  ignoring_errors([&] {
    if (ascii_text::to_lower(win.state()) == "minimized") win.restore();
  });
  ignoring_errors([&] { win.show(); });
  ignoring_errors([&] { win.bring_to_front(); });
}

}  // namespace ovrana
