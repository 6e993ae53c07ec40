#pragma once
// Turning an HTTP answer's body into text by the charset its head declares.
#include <string>
#include <string_view>

namespace ovrana::http_charset {

// The charset to read the body with: the `charset` parameter (when iconv knows it) of the
// Content-Type; ISO-8859-1 for a text type that names none (HTTP/1.1's
// default); otherwise the one detected from the bytes (UTF-8 when detection
// finds nothing).
std::string body_charset(std::string_view content_type, std::string_view body);
// The body as UTF-8, with U+FFFD for bytes that do not fit the charset.
std::string decode_body(std::string_view content_type, std::string_view body);

}  // namespace ovrana::http_charset
