#pragma once
// What a window is created with, the bridge object offered to its pages, and
// what the event loop runs with.
#include "platform/json.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ovrana::window_host {

// A window parameter the backend cannot honour; the caller may retry without it.
class UnsupportedOption : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A script that failed in the page, a page that did not answer in time, or a
// window that is gone.
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One bridge method: the page's arguments as a JSON array in, a JSON result out.
// A throw rejects the page's Promise with the exception's text.
using BridgeMethod = std::function<Json(const Json& params)>;

// The methods page scripts reach as window.ocHost.api.<name>(...). The table is
// read when a window is created; methods added later reach windows created later.
class BridgeObject {
 public:
  virtual ~BridgeObject() = default;
  void add_method(const std::string& name, BridgeMethod method) { methods_[name] = std::move(method); }
  const std::map<std::string, BridgeMethod>& methods() const { return methods_; }

 private:
  std::map<std::string, BridgeMethod> methods_;
};

// Who made a bridge call, as the engine reports it (never as the page claims it).
struct BridgeCaller {
  std::string origin;  // "null" for an opaque origin
  std::string href;
  bool top_frame = true;
};

struct WindowParams {
  std::string title;
  // The address to open; when empty the window shows `html` instead.
  std::string url;
  std::string html;
  int width = 800;
  int height = 600;
  int min_width = 200;
  int min_height = 100;
  bool resizable = true;
  bool frameless = false;
  bool text_select = true;
  std::shared_ptr<BridgeObject> bridge;
  // Origins ("scheme://host[:port]") whose documents may call the bridge, in the
  // top frame or any frame; a call from elsewhere is refused without effect.
  // Empty allows every document. The top document of a window made from `html`
  // (about:blank) is always allowed: no other page can become it.
  std::vector<std::string> bridge_origins;
  // A press anywhere on a frameless window's page starts a move.
  bool drag_by_content = true;
  // "#rrggbb"; empty keeps the host's default background.
  std::string background_color;
  bool hidden = false;
  // A web context of its own, in memory and dropped with the window: it shares no
  // cookie, storage or cache with other windows and keeps nothing after.
  bool ephemeral = false;
  // With `ephemeral`: the proxy every request of the window goes through
  // ("socks5://127.0.0.1:1080"), loopback included.
  std::string proxy;
};

struct RunOptions {
  // Developer tools in every web view.
  bool debug = false;
  // True keeps the profile in memory only.
  bool private_mode = false;
  // The persistent profile folder (cookies, storage, cache).
  std::filesystem::path storage_path;
};

}  // namespace ovrana::window_host
