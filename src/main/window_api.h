#pragma once
// The bridge object of the main window. Its methods are registered by the window
// bridge; start-up creates it, hands it to the window and binds it.
#include "platform/window_host/window_host.h"

#include <memory>
#include <mutex>
#include <string>

namespace ovrana {

class OvranaWindowApi : public window_host::BridgeObject {
 public:
  // The window the methods act on and the base URL the pages are reached at.
  void bind(std::shared_ptr<window_host::Window> window, std::string runtime_base_url) {
    std::lock_guard lock(mutex_);
    window_ = std::move(window);
    runtime_base_url_ = std::move(runtime_base_url);
  }
  std::shared_ptr<window_host::Window> window() const {
    std::lock_guard lock(mutex_);
    return window_;
  }
  std::string runtime_base_url() const {
    std::lock_guard lock(mutex_);
    return runtime_base_url_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<window_host::Window> window_;
  std::string runtime_base_url_;
};

}  // namespace ovrana
