#pragma once
// The page side of the bridge object: a document-start script that defines
// window.ocHost.api.<method>(...) and posts each call to the native side.
#include "platform/json.h"

#include <optional>
#include <string>
#include <vector>

namespace ovrana::window_host::gtk_bridge {

// The script message handler the page posts to.
inline constexpr const char* kHandlerName = "ocHostBridge";

// Each api method returns a Promise settled by the native answer: resolved with
// the method's JSON result, rejected with an Error carrying the failure's text.
// "ochostready" is dispatched on window once the api exists and the document's
// own scripts can listen.
std::string page_script(const std::vector<std::string>& method_names);

struct Call {
  std::string method;
  Json params;
};
// A posted message {"id", "method", "params"}; nullopt when malformed.
std::optional<Call> parse_call(const std::string& message);

}  // namespace ovrana::window_host::gtk_bridge
