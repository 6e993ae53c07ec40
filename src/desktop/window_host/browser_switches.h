#pragma once
// The browser switches computed for the embedded browser, read back from
// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS and turned into what WebKit offers.
#include <optional>
#include <string>

namespace ovrana::window_host {

struct EngineSwitches {
  // From --remote-debugging-port: the inspector served on 127.0.0.1 at that port.
  std::optional<int> inspector_port;
  // From --auto-open-devtools-for-tabs.
  bool open_inspector = false;
  // From --disable-features naming BlockThirdPartyCookies.
  bool accept_third_party_cookies = false;
  // --disable-web-security was asked for; it is never applied.
  bool web_security_off_requested = false;
};

EngineSwitches parse_browser_switches(const std::string& arguments);
// Parses the process's WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS.
EngineSwitches browser_switches_from_environment();

}  // namespace ovrana::window_host
