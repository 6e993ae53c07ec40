#include "main/assets/meta.h"

#include "platform/ascii_text.h"
#include "platform/text_codec.h"

#include <chrono>
#include <ctime>

namespace ovrana::asset_update {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kHeadLimit = 2500ms;
constexpr std::chrono::milliseconds kGetLimit = 4000ms;

http_client::Request request(const std::string& method, const std::string& url, std::chrono::milliseconds limit) {
  http_client::Request req;
  req.method = method;
  req.url = url;
  req.headers = {{"User-Agent", "OvranaCode/1.0"}};
  req.follow_redirects = true;
  req.connect_timeout = limit;
  req.total_timeout = limit;
  return req;
}

// Header bytes that are not UTF-8 read as Latin-1, so the manifest keeps the same
// text for them from one check to the next.
std::string header_text(const http_client::Response& response, std::string_view name) {
  const std::string value = ascii_text::trim(response.header(name));
  return text_codec::is_valid_utf8(value) ? value : text_codec::decode_replacing(value, "ISO-8859-1");
}

Json entry_of(const http_client::Response& response) {
  return Json{{"etag", header_text(response, "ETag")},
              {"last_modified", header_text(response, "Last-Modified")},
              {"content_length", header_text(response, "Content-Length")},
              {"status_code", response.status},
              {"checked_at", static_cast<long long>(std::time(nullptr))}};
}

}  // namespace

Result<Json> fetch_asset_meta(http_client::Session& session, const std::string& url) {
  if (url.empty()) return {.value = Json::object()};
  const http_client::Response head = session.perform(request("HEAD", url, kHeadLimit));
  if (head.ok() && head.status < 400) return {.value = entry_of(head)};

  // The head is what counts; the body is closed after its first piece, which
  // curl hands on in at most 16384 bytes.
  bool stopped_after_first_piece = false;
  const http_client::Response get = session.perform_streaming(
      request("GET", url, kGetLimit), [](long, const http_client::Headers&) { return true; },
      [&stopped_after_first_piece](std::string_view) {
        stopped_after_first_piece = true;
        return false;
      });
  if (!get.ok() && !stopped_after_first_piece) return {.error = url + ": " + get.error};
  return {.value = entry_of(get)};
}

}  // namespace ovrana::asset_update
