#include "tools/webview_render.h"

#include "platform/secrets.h"

#include <mutex>

namespace ovrana::webview_render {
namespace {

std::mutex renderer_mutex;
std::shared_ptr<HiddenRenderer> installed_renderer;

}  // namespace

void set_hidden_renderer(std::shared_ptr<HiddenRenderer> renderer) {
  std::lock_guard lock(renderer_mutex);
  installed_renderer = std::move(renderer);
}

std::shared_ptr<HiddenRenderer> hidden_renderer() {
  std::lock_guard lock(renderer_mutex);
  return installed_renderer;
}

std::string hidden_window_title() {
  // Only keeps concurrent hidden windows apart.
  return "hidden_render_" + secrets::random_hex(4);
}

}  // namespace ovrana::webview_render
