/*
 * Downloads a page over HTTP without running scripts and extracts its title. fetch_static streams
 * the body into memory up to a size cap and decodes it by the response's Content-Type. It then
 * takes the title from title_of, falling back to the final address when the page has none.
 */
#include "tools/renderer_static.h"

#include "platform/ascii_text.h"
#include "platform/http_charset.h"
#include "platform/http_client.h"
#include "tools/renderer.h"

#include <algorithm>

namespace ovrana::tools::renderer {
namespace {

// More than any page a reader would want read back; a bigger answer is refused.
constexpr size_t MAX_PAGE_BYTES = 32u << 20;

using ascii_text::is_space;

}  // namespace

std::string title_of(const std::string& html) {
  size_t start = ascii_text::ifind(html, "<title", 0);
  // "<title" must end the tag name: "<titles>" is another element.
  while (start != std::string::npos && start + 6 < html.size() && html[start + 6] != '>' &&
         !is_space(html[start + 6]) && html[start + 6] != '/')
    start = ascii_text::ifind(html, "<title", start + 6);
  if (start == std::string::npos) return "";
  const size_t open_end = html.find('>', start);
  if (open_end == std::string::npos) return "";
  const size_t close = ascii_text::ifind(html, "</title>", open_end + 1);
  if (close == std::string::npos) return "";
  std::string title;
  bool pending_blank = false;
  // Example: "<title>\n  My   Page \n</title>" gives "My Page". Leading blanks are dropped, inner
  // runs become one space, and trailing blanks are never written.
  for (size_t i = open_end + 1; i < close; ++i) {
    if (is_space(html[i])) {
      pending_blank = !title.empty();
      continue;
    }
    if (pending_blank) title.push_back(' ');
    pending_blank = false;
    title.push_back(html[i]);
  }
  return title;
}

StaticPage fetch_static(const std::string& url, std::chrono::seconds time_limit, const std::string& proxy) {
  http_client::Request request;
  request.url = url;
  request.proxy = proxy;
  request.headers = {{"User-Agent", USER_AGENT}};
  request.follow_redirects = true;
  request.total_timeout = time_limit;
  // Connecting gets at most 10 seconds, or the whole limit when that is shorter.
  request.connect_timeout = std::min<std::chrono::milliseconds>(time_limit, std::chrono::seconds(10));

  StaticPage page;
  std::string body;
  bool too_large = false;
  const http_client::Response response = http_client::perform_streaming(
      request, [](long, const http_client::Headers&) { return true; },
      [&](std::string_view piece) {
        // Returning false aborts the transfer on the piece that would take the body past 32 MiB.
        too_large = body.size() + piece.size() > MAX_PAGE_BYTES;
        if (!too_large) body.append(piece);
        return !too_large;
      });
  page.final_url = response.effective_url.empty() ? url : response.effective_url;
  // too_large is checked first because the aborted transfer also makes the response fail.
  if (too_large) {
    page.error = "page larger than " + std::to_string(MAX_PAGE_BYTES >> 20) + " MiB: " + page.final_url;
  } else if (!response.ok()) {
    page.error = response.error + ": " + url;
  } else if (response.status >= 400) {
    page.error = "HTTP status " + std::to_string(response.status) + " for " + page.final_url;
  } else {
    page.html = http_charset::decode_body(response.header("Content-Type"), body);
    page.title = title_of(page.html);
    if (page.title.empty()) page.title = page.final_url;
  }
  return page;
}

}  // namespace ovrana::tools::renderer
