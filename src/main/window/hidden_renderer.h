#pragma once
// The render tool's hidden web view, made of a hidden window of the window host.
#include "desktop/window_host/window_host.h"
#include "tools/webview_render.h"

#include <memory>

namespace ovrana {

class WindowHostRenderer : public webview_render::HiddenRenderer {
 public:
  explicit WindowHostRenderer(std::shared_ptr<window_host::WindowHost> host) : host_(std::move(host)) {}
  bool has_open_window() override;
  webview_render::RenderOutcome render(const std::string& url, std::chrono::seconds limit,
                                       const std::string& proxy) override;

 private:
  std::shared_ptr<window_host::WindowHost> host_;
};

}  // namespace ovrana
