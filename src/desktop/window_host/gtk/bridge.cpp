/*
 * Builds the two scripts of the GTK bridge and parses the messages they send. The page script
 * gives window.ocHost.api one promise-returning function per method name. Each call is dispatched
 * as a call event carrying JSON, and its promise settles when an answer event with its id arrives.
 * The relay script turns each call event into a postMessage on the ocHostBridge handler, adding
 * the frame's origin, href and whether it is the top frame. It then turns the handler's reply into
 * an answer event, and parse_call reads the posted message back into a Call.
 */
#include "desktop/window_host/gtk/bridge.h"

namespace ovrana::window_host::gtk_bridge {

namespace {

// The two worlds share only the DOM: calls and answers travel as JSON text in
// events on the document.
constexpr const char* kCallEvent = "__ochost_call";
// with_event_names substitutes both names into both scripts, so the page and the relay listen for
// the same events.
constexpr const char* kAnswerEvent = "__ochost_answer";

// __OC_HOST_METHODS__ is replaced by the JSON array of method names.
constexpr const char* kPageScript = R"JS((function () {
  'use strict';
  if (window.ocHost && window.ocHost.api) return;
  var pending = new Map();
  var nextId = 0;
  document.addEventListener('__OC_ANSWER_EVENT__', function (event) {
    var answer;
    try { answer = JSON.parse(event.detail); } catch (error) { return; }
    var entry = answer && pending.get(answer.id);
    if (!entry) return;
    pending.delete(answer.id);
    if (!answer.ok) { entry.reject(new Error(String(answer.text))); return; }
    try { entry.resolve(JSON.parse(answer.text)); } catch (error) { entry.reject(error); }
  });
  function call(method, args) {
    var id = ++nextId;
    return new Promise(function (resolve, reject) {
      var message;
      try {
        message = JSON.stringify({ id: id, method: method, params: args });
      } catch (error) {
        reject(error);
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      document.dispatchEvent(new CustomEvent('__OC_CALL_EVENT__', { detail: message }));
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

// Does nothing when the page has no ocHostBridge handler, and then no answer event is ever sent. A
// rejected postMessage becomes an answer with ok false and the error's message.
constexpr const char* kRelayScript = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.ocHostBridge;
  if (!channel) return;
  function answer(id, ok, text) {
    var detail = JSON.stringify({ id: id, ok: ok, text: text });
    document.dispatchEvent(new CustomEvent('__OC_ANSWER_EVENT__', { detail: detail }));
  }
  document.addEventListener('__OC_CALL_EVENT__', function (event) {
    var call;
    try { call = JSON.parse(String(event.detail)); } catch (error) { return; }
    if (!call || typeof call !== 'object') return;
    var id = call.id;
    var message = JSON.stringify({ method: call.method, params: call.params, origin: String(location.origin),
                                   href: String(location.href), top: window === window.top });
    channel.postMessage(message).then(function (text) { answer(id, true, String(text)); }, function (error) {
      answer(id, false, String(error && error.message ? error.message : error));
    });
  });
})();
)JS";

// Searches again just after the inserted text, so a value containing the placeholder is not
// expanded twice; replacing "__OC_HOST_METHODS__" with ["a"] resumes past the closing bracket.
void replace_all(std::string& text, const std::string& placeholder, const std::string& value) {
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

std::string with_event_names(std::string script) {
  replace_all(script, "__OC_CALL_EVENT__", kCallEvent);
  replace_all(script, "__OC_ANSWER_EVENT__", kAnswerEvent);
  return script;
}

}  // namespace

std::string page_script(const std::vector<std::string>& method_names) {
  // Event names are filled in first, then the method list, encoded as compact ASCII JSON text so
  // it becomes the array literal the script iterates.
  std::string script = with_event_names(kPageScript);
  replace_all(script, "__OC_HOST_METHODS__", json_text::compact_ascii(Json(method_names)));
  return script;
}

std::string relay_script() { return with_event_names(kRelayScript); }

// Returns nothing unless the message is a JSON object with a string method. Missing or null params
// become an empty array, absent origin and href become empty, and an absent top becomes false.
std::optional<Call> parse_call(const std::string& message) {
  const auto parsed = json_text::parse(message);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto method = parsed->find("method");
  if (method == parsed->end() || !method->is_string()) return std::nullopt;
  const auto params = parsed->find("params");
  Json args = params == parsed->end() || params->is_null() ? Json::array() : *params;
  BridgeCaller caller;
  caller.origin = parsed->value("origin", "");
  caller.href = parsed->value("href", "");
  caller.top_frame = parsed->value("top", false);
  return Call{method->get<std::string>(), std::move(args), std::move(caller)};
}

}  // namespace ovrana::window_host::gtk_bridge
