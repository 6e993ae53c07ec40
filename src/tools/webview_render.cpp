#include "tools/webview_render.h"

#include <cstdio>
#include <mutex>
#include <random>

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
  // Only keeps concurrent hidden windows apart; no secret.
  thread_local std::mt19937 generator{std::random_device{}()};
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(generator()));
  return std::string("hidden_render_") + hex;
}

}  // namespace ovrana::webview_render
