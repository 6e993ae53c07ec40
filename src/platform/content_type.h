#pragma once
// Reading a Content-Type header value: its media type and its charset.
#include <string>
#include <string_view>

namespace ovrana::content_type {

// The media type before any parameter, trimmed and lower-cased ("text/html").
std::string media_type(std::string_view header);
// The `charset` parameter, unquoted, trimmed and lower-cased; empty when absent.
std::string charset(std::string_view header);

}  // namespace ovrana::content_type
