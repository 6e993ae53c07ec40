/*
 * Holds the process-wide HiddenRenderer in a SharedSlot, so the window host can install or clear
 * it from any thread while render calls read it; also names hidden windows.
 */
#include "tools/webview_render.h"

#include "platform/secrets.h"
#include "platform/shared_slot.h"

namespace ovrana::webview_render {
namespace {

SharedSlot<HiddenRenderer> installed_renderer;

}  // namespace

void set_hidden_renderer(std::shared_ptr<HiddenRenderer> renderer) { installed_renderer.set(std::move(renderer)); }

std::shared_ptr<HiddenRenderer> hidden_renderer() { return installed_renderer.get(); }

std::string hidden_window_title() {
  // Only keeps concurrent hidden windows apart.
  return "hidden_render_" + secrets::random_hex(4);
}

}  // namespace ovrana::webview_render
