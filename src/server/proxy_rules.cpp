/*
 * Text rules for the relay, all pure functions on strings with no shared state: the remote base
 * URL read from settings, upstream URLs built from page paths, hop-by-hop field names, Location
 * and Set-Cookie made local, and the guess whether an answer should be streamed. The relay
 * combines them: the base URL feeds both the upstream URL and the Location rewrite, while
 * detect_stream decides between relaying pieces and holding the whole answer.
 */
#include "server/proxy_rules.h"

#include "core/settings_parse.h"
#include "platform/ascii_text.h"
#include "platform/text_codec.h"
#include "platform/url.h"

#include <array>

namespace ovrana::server {

namespace {

bool icontains(std::string_view text, std::string_view part) {
  return ascii_text::ifind(text, part) != std::string_view::npos;
}

using ascii_text::is_space;

// Path characters that pass as they are: unreserved, sub-delimiters, ":", "@" and "/".
bool path_safe(unsigned char c) {
  if (ascii_text::is_alnum(static_cast<char>(c))) return true;
  return std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
}

// `"stream"`, blanks, ":", blanks, `true`, on a lower-cased text.
bool asks_for_stream(std::string_view low) {
  // Every occurrence of the key is tried, so `{"stream": false, "inner": {"stream" : true}}` still
  // counts, through the second one.
  constexpr std::string_view key = "\"stream\"";
  for (size_t at = low.find(key); at != std::string_view::npos; at = low.find(key, at + 1)) {
    size_t i = at + key.size();
    while (i < low.size() && is_space(low[i])) ++i;
    if (i >= low.size() || low[i] != ':') continue;
    ++i;
    while (i < low.size() && is_space(low[i])) ++i;
    if (low.substr(i, 4) == "true") return true;
  }
  return false;
}

// The body as UTF-8 text with undecodable bytes dropped.
std::string body_text(std::string_view body) {
  // Valid UTF-8 is returned unchanged. Otherwise every replacement character is removed after
  // decoding, including any the body already held, so the text matched for the key holds only
  // decodable characters.
  if (text_codec::is_valid_utf8(body)) return std::string(body);
  const std::string replaced = text_codec::decode_replacing(body, "utf-8");
  constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(replaced.size());
  for (size_t i = 0; i < replaced.size();) {
    if (replaced.compare(i, replacement.size(), replacement) == 0) {
      i += replacement.size();
    } else {
      out.push_back(replaced[i++]);
    }
  }
  return out;
}

}  // namespace

std::string detail::remote_base_url(const config::Config& cfg) {
  std::string base = settings::to_trimmed_text(cfg.get("ovrana_url", config::DEFAULT_OVRANA_URL));
  if (base.empty()) base = config::DEFAULT_OVRANA_URL;
  while (!base.empty() && base.back() == '/') base.pop_back();
  constexpr std::string_view chat = "/chat";
  if (base.size() >= chat.size() && std::string_view(base).substr(base.size() - chat.size()) == chat) {
    base.resize(base.size() - chat.size());
  }
  return base;
}

// A value without both a scheme and a host is returned whole, not as an origin.
std::string remote_origin(std::string_view remote_base_url) {
  const url::Parts parts = url::split(remote_base_url);
  if (parts.scheme.empty() || parts.netloc.empty()) return std::string(remote_base_url);
  return parts.scheme + "://" + parts.netloc;
}

std::string detail::build_remote_url(std::string_view remote_base_url, std::string_view path) {
  while (!remote_base_url.empty() && remote_base_url.back() == '/') remote_base_url.remove_suffix(1);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string out(remote_base_url);
  out.reserve(out.size() + 1 + path.size());
  out.push_back('/');
  // An escape the page sent stays as it came ("%2F" is not "/" to the service); any other
  // byte outside the path's own characters is escaped.
  for (size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    // A "%" counts as an escape only when two hex digits follow it. A lone "%" or "%zz" is itself
    // escaped.
    const bool escape = c == '%' && i + 2 < path.size() && ascii_text::hex_value(path[i + 1]) >= 0 &&
                        ascii_text::hex_value(path[i + 2]) >= 0;
    if (path_safe(c) || escape) {
      out.push_back(static_cast<char>(c));
    } else {
      out.append(url::percent_encode(path.substr(i, 1), path_safe));
    }
  }
  return out;
}

bool is_hop_header(std::string_view name) {
  static constexpr std::array<std::string_view, 8> hop{
      "te",         "upgrade",           "trailers",           "connection",
      "keep-alive", "transfer-encoding", "proxy-authenticate", "proxy-authorization"};
  for (std::string_view h : hop) {
    if (ascii_text::iequals(name, h)) return true;
  }
  return false;
}

std::string detail::rewrite_location(std::string_view location, std::string_view remote_base_url) {
  const std::string value = ascii_text::trim(std::string(location));
  if (value.empty()) return value;
  const url::Parts parts = url::split(value);
  if (parts.scheme.empty() && parts.netloc.empty()) return value;
  if (ascii_text::to_lower(parts.netloc) != ascii_text::to_lower(url::split(remote_base_url).netloc)) return value;
  // "//host/x" or "/\\host/x" as a local address would leave for that host.
  const size_t first_kept = parts.path.find_first_not_of("/\\");
  std::string out = "/";
  if (first_kept != std::string::npos) out.append(parts.path, first_kept);
  if (!parts.query.empty()) out.append("?").append(parts.query);
  if (!parts.fragment.empty()) out.append("#").append(parts.fragment);
  return out;
}

// Domain and Secure are dropped, SameSite=None becomes Lax, and each other attribute keeps its
// text, including its leading blank. For example, "id=1; Domain=x; Secure; SameSite=None; Path=/"
// becomes "id=1; SameSite=Lax; Path=/". An empty value gives an empty result, which the relay
// leaves off the answer.
std::string detail::rewrite_set_cookie(std::string_view value) {
  // Attribute by attribute, so an attribute whose name only starts with one of
  // these words is kept whole.
  const size_t first_end = value.find(';');
  std::string out(value.substr(0, first_end));
  for (size_t at = first_end; at != std::string_view::npos;) {
    const size_t next = value.find(';', at + 1);
    const std::string_view attribute = value.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
    at = next;
    const size_t equals = attribute.find('=');
    const std::string_view name = ascii_text::trim_view(attribute.substr(0, equals));
    if (ascii_text::iequals(name, "Domain") || ascii_text::iequals(name, "Secure")) continue;
    if (ascii_text::iequals(name, "SameSite") && equals != std::string_view::npos &&
        ascii_text::iequals(ascii_text::trim_view(attribute.substr(equals + 1)), "None")) {
      out += "; SameSite=Lax";
      continue;
    }
    out += ";";
    out += attribute;
  }
  return out;
}

StreamSignals detect_stream(std::string_view path, std::string_view upstream_content_type, std::string_view accept,
                            std::string_view stream_query, std::string_view body) {
  StreamSignals signals;
  signals.accept_sse = icontains(accept, "text/event-stream");
  // The body is searched only when non-empty; the key and "true" are matched in lower case.
  signals.body_stream = !body.empty() && asks_for_stream(ascii_text::to_lower(body_text(body)));
  const std::string_view query_word = ascii_text::trim_view(stream_query);
  bool query_stream = false;
  // Only these words count as yes, in any case and with blanks trimmed, so "stream=2" does not.
  for (std::string_view yes : {"1", "true", "yes", "on"})
    query_stream = query_stream || ascii_text::iequals(query_word, yes);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  bool path_stream = false;
  // The path's leading slashes are stripped first, so a marker beginning with "/" needs a segment
  // before it. For example, "v1/responses" matches but "responses" alone does not.
  for (std::string_view marker : {"chat/completions", "/responses", "/api/chat", "/v1/chat"}) {
    path_stream = path_stream || icontains(path, marker);
  }
  // Any one signal makes the answer a stream. The two upstream content types are checked alongside
  // the page's own signals.
  signals.result = icontains(upstream_content_type, "text/event-stream") ||
                   icontains(upstream_content_type, "application/x-ndjson") || signals.accept_sse || query_stream ||
                   signals.body_stream || path_stream;
  return signals;
}

}  // namespace ovrana::server
