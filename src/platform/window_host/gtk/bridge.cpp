/*
 * Builds the page-side script of the bridge from a fixed template and parses the messages it posts
 * back. page_script splices the JSON list of method names into the template. The script gives each
 * call an id, keeps its resolve and reject in a map until the native reply settles it, and does
 * nothing when the handler is absent or window.ocHost.api already exists. parse_call reads a
 * posted message back into a method name and its parameters.
 */
#include "platform/window_host/gtk/bridge.h"

namespace ovrana::window_host::gtk_bridge {

namespace {

// __OC_HOST_METHODS__ is replaced by the JSON array of method names.
constexpr const char* kPageScript = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.ocHostBridge;
  if (!channel || (window.ocHost && window.ocHost.api)) return;
  var pending = new Map();
  var nextId = 0;
  function settle(id, ok, value) {
    var entry = pending.get(id);
    if (!entry) return;
    pending.delete(id);
    if (ok) entry.resolve(value); else entry.reject(value);
  }
  function call(method, args) {
    var id = ++nextId;
    return new Promise(function (resolve, reject) {
      pending.set(id, { resolve: resolve, reject: reject });
      var message;
      try {
        message = JSON.stringify({ id: id, method: method, params: args });
      } catch (error) {
        settle(id, false, error);
        return;
      }
      channel.postMessage(message).then(function (text) {
        try { settle(id, true, JSON.parse(text)); } catch (error) { settle(id, false, error); }
      }, function (error) {
        settle(id, false, error instanceof Error ? error : new Error(String(error)));
      });
    });
  }
  var api = {};
  __OC_HOST_METHODS__.forEach(function (name) {
    api[name] = function () { return call(name, Array.prototype.slice.call(arguments)); };
  });
  window.ocHost = { api: api };
  function ready() { window.dispatchEvent(new Event('ochostready')); }
  // At document start no page script listens yet.
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', ready, { once: true });
  } else {
    setTimeout(ready, 0);
  }
})();
)JS";

}  // namespace

std::string page_script(const std::vector<std::string>& method_names) {
  std::string script = kPageScript;
  const std::string placeholder = "__OC_HOST_METHODS__";
  // The names go in as a JSON array literal, so the script's forEach defines one api function per
  // name.
  script.replace(script.find(placeholder), placeholder.size(), json_text::compact_ascii(Json(method_names)));
  return script;
}

std::optional<Call> parse_call(const std::string& message) {
  const auto parsed = json_text::parse(message);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto method = parsed->find("method");
  // A missing or non-string method makes the whole message malformed; the id is not read here.
  if (method == parsed->end() || !method->is_string()) return std::nullopt;
  const auto params = parsed->find("params");
  // Missing or null params become an empty array; any other value, even one that is not an array,
  // is passed on as is.
  Json args = params == parsed->end() || params->is_null() ? Json::array() : *params;
  return Call{method->get<std::string>(), std::move(args)};
}

}  // namespace ovrana::window_host::gtk_bridge
