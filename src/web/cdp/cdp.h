#pragma once
// Loading one page in a headless Chromium and reading it back.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace ovrana::cdp {

// The moment a navigation counts as done.
enum class WaitUntil { Load, DomContentLoaded, NetworkIdle };
// "load", "domcontentloaded" or "networkidle"; nullopt for anything else.
std::optional<WaitUntil> parse_wait_until(std::string_view word);

struct PageRequest {
  std::string url;
  WaitUntil wait_until = WaitUntil::NetworkIdle;
  // Limit for the navigation; starting the browser and reading the page get
  // this or 15 seconds, whichever is longer.
  std::chrono::milliseconds time_limit{20000};
  std::string user_agent;
  // A proxy for this page's context alone ("socks5://127.0.0.1:1080"), loopback
  // not exempt; empty: the browser connects directly.
  std::string proxy_server = {};
};

struct PageResult {
  enum class Status {
    Rendered,
    BrowserMissing,      // no Chromium executable found
    BrowserDidNotStart,  // found, but it could not be started or did not answer
    NavigationFailed,
    Failed,  // anything else; `error` says what
  };
  Status status = Status::Rendered;
  std::string title;
  std::string html;  // the doctype and the document element, serialised
  std::string error;
};

class BrowserKeeper;
BrowserKeeper& kept_browser();

// Opens a fresh browser context with the user agent in the keeper's browser
// (started when none runs), navigates and reads title and HTML. The context
// is gone before this returns, whatever the outcome. Never throws.
PageResult render_page(const PageRequest& request, BrowserKeeper& keeper = kept_browser());

}  // namespace ovrana::cdp
