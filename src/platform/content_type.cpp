/*
 * Splits a Content-Type value at semicolons. The part before the first one is the media type, and
 * the later parts are scanned as name=value parameters for the charset.
 */
#include "platform/content_type.h"

#include "platform/ascii_text.h"

#include <algorithm>

namespace ovrana::content_type {

std::string media_type(std::string_view header) {
  // With no ';', find gives npos and the whole value is used; "Text/HTML ; charset=x" gives
  // "text/html".
  return ascii_text::to_lower(ascii_text::trim_view(header.substr(0, header.find(';'))));
}

std::string charset(std::string_view header) {
  size_t at = header.find(';');
  while (at != std::string_view::npos) {
    const size_t next = header.find(';', at + 1);
    const std::string_view parameter = header.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
    const size_t equals = parameter.find('=');
    const std::string_view name = ascii_text::trim_view(parameter.substr(0, std::min(equals, parameter.size())));
    // Parameters without '=' are skipped, and the first charset parameter wins.
    if (equals != std::string_view::npos && ascii_text::iequals(name, "charset")) {
      std::string_view value = ascii_text::trim_view(parameter.substr(equals + 1));
      // Quotes are removed only as a matching pair, so ` charset="UTF-8" ` gives utf-8, while
      // `"UTF-8` keeps its quote.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = ascii_text::trim_view(value.substr(1, value.size() - 2));
      }
      return ascii_text::to_lower(value);
    }
    at = next;
  }
  return "";
}

}  // namespace ovrana::content_type
