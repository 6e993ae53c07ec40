#pragma once
// The web render tool's plain download: the page as the server sends it, no scripts run.
#include <chrono>
#include <string>

namespace ovrana::tools::renderer {

struct StaticPage {
  std::string final_url;  // after redirects
  std::string html;       // decoded to UTF-8
  std::string title;
  std::string error;  // empty on success
};

// GET with the tool's user agent, redirects followed, within `time_limit`,
// through `proxy` (libcurl's form) when it is not empty. A status of 400 or
// above is an error naming the status and the address.
StaticPage fetch_static(const std::string& url, std::chrono::seconds time_limit, const std::string& proxy);

// The text of the first title element, white space runs collapsed and
// trimmed; empty when there is none.
std::string title_of(const std::string& html);

}  // namespace ovrana::tools::renderer
