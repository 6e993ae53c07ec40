#pragma once
// The page side of the bridge object. Page scripts see window.ocHost.api in
// their own world; the channel to the native side lives in an isolated script
// world that no page script can reach, and that world, not the page, says which
// document made each call.
#include "desktop/window_host/window_params.h"
#include "platform/json.h"

#include <optional>
#include <string>
#include <vector>

namespace ovrana::window_host::gtk_bridge {

// The script message handler and the isolated world it is registered in.
inline constexpr const char* kHandlerName = "ocHostBridge";
inline constexpr const char* kWorldName = "ocHostBridgeWorld";

// For the page's world. Each api method returns a Promise settled by the native
// answer: resolved with the method's JSON result, rejected with an Error
// carrying the failure's text. "ochostready" is dispatched on window once the
// api exists and the document's own scripts can listen.
std::string page_script(const std::vector<std::string>& method_names);
// For the isolated world: relays the page's calls to the native channel with the
// document's own origin, address and frame position.
std::string relay_script();

struct Call {
  std::string method;
  Json params;
  BridgeCaller caller;
};
// A relayed message {"method", "params", "origin", "href", "top"}; nullopt when malformed.
std::optional<Call> parse_call(const std::string& message);

}  // namespace ovrana::window_host::gtk_bridge
