/*
 * Turns a whitespace-separated argument string into EngineSwitches, recognising four switches and
 * ignoring every other piece; the environment variant reads the same string from the process
 * environment. Pieces are handled in order, so a later valid port replaces an earlier one.
 */
#include "desktop/window_host/browser_switches.h"

#include <charconv>
#include <cstdlib>
#include <sstream>

namespace ovrana::window_host {

namespace {

// True only when prefix sits at position 0, because rfind starting from index 0 cannot match any
// later position.
bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Compares each comma-separated item exactly: "Foo,BlockThirdPartyCookies" matches, while
// "BlockThirdPartyCookiesX" does not.
bool list_names(const std::string& comma_list, const std::string& name) {
  std::istringstream in(comma_list);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item == name) return true;
  }
  return false;
}

}  // namespace

EngineSwitches parse_browser_switches(const std::string& arguments) {
  EngineSwitches switches;
  std::istringstream in(arguments);
  std::string piece;
  while (in >> piece) {
    if (starts_with(piece, "--remote-debugging-port=")) {
      const std::string digits = piece.substr(std::string("--remote-debugging-port=").size());
      int port = 0;
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
      // The whole remainder must be digits from 1 to 65535: "=9222" sets 9222, while "=0",
      // "=70000" or "=92x" leave any earlier port in place.
      if (error == std::errc() && end == digits.data() + digits.size() && port > 0 && port < 65536) {
        switches.inspector_port = port;
      }
    } else if (piece == "--auto-open-devtools-for-tabs") {
      switches.open_inspector = true;
    } else if (starts_with(piece, "--disable-features=")) {
      if (list_names(piece.substr(std::string("--disable-features=").size()), "BlockThirdPartyCookies")) {
        switches.accept_third_party_cookies = true;
      }
    } else if (piece == "--disable-web-security") {
      switches.web_security_off_requested = true;
    }
  }
  return switches;
}

EngineSwitches browser_switches_from_environment() {
  const char* value = std::getenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");
  // An unset variable parses as an empty string, which gives default switches.
  return parse_browser_switches(value ? value : "");
}

}  // namespace ovrana::window_host
