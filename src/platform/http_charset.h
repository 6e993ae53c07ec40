#pragma once
// Turning an HTTP answer's body into text the way a browser picks its charset.
#include <string>
#include <string_view>

namespace ovrana::http_charset {

// The charset to read the body with, in a browser's order: a byte-order mark;
// the `charset` parameter of the Content-Type (when iconv knows it); for HTML
// or an unnamed type, a <meta> declaration among the first 1024 bytes (a page
// declaring UTF-16 there is read as UTF-8, as browsers do); then ISO-8859-1 for
// a text type (HTTP/1.1's default), otherwise the charset detected from the
// bytes (UTF-8 when detection finds nothing).
std::string body_charset(std::string_view content_type, std::string_view body);
// The body read with `charset` as UTF-8, without a byte-order mark, with U+FFFD
// for bytes that do not fit.
std::string decode_as(std::string_view body, std::string_view charset);
// decode_as() with body_charset().
std::string decode_body(std::string_view content_type, std::string_view body);

}  // namespace ovrana::http_charset
