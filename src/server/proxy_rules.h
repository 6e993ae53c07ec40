#pragma once
// The rules of the reverse proxy that depend on text alone: where a request
// goes, which headers pass, how redirects and cookies are made local, and
// which answers are streamed.
#include "core/config.h"

#include <string>
#include <string_view>

namespace ovrana::server {

namespace detail {

// `ovrana_url` trimmed (the default address when empty), trailing "/" and one "/chat" removed.
std::string remote_base_url(const config::Config& cfg);
// Base + "/" + the path as the page sent it, without leading "/": its escapes kept,
// characters a URL path cannot carry percent-encoded.
std::string build_remote_url(std::string_view remote_base_url, std::string_view path);

// A redirect to the remote host becomes a local path; anything else is unchanged.
std::string rewrite_location(std::string_view location, std::string_view remote_base_url);
// Domain and Secure removed, SameSite=None relaxed to Lax.
std::string rewrite_set_cookie(std::string_view value);

}  // namespace detail

// "scheme://host:port" of the base; the whole base when it has no scheme or host.
std::string remote_origin(std::string_view remote_base_url);

// te, upgrade, trailers, connection, keep-alive, transfer-encoding,
// proxy-authenticate, proxy-authorization (any letter case).
bool is_hop_header(std::string_view name);

struct StreamSignals {
  bool accept_sse = false;
  bool body_stream = false;
  bool result = false;
};
// Whether an answer is relayed as a stream, from the upstream content type, the
// page's Accept header, the `stream` query value, the request body and the path
// (without its leading "/").
StreamSignals detect_stream(std::string_view path, std::string_view upstream_content_type, std::string_view accept,
                            std::string_view stream_query, std::string_view body);

}  // namespace ovrana::server
