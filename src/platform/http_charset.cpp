#include "platform/http_charset.h"

#include "platform/text_codec.h"

#include <uchardet.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace ovrana::http_charset {
namespace {

std::string lower_trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The value of the `charset` parameter, unquoted; empty when absent.
std::string charset_parameter(std::string_view content_type) {
  size_t at = content_type.find(';');
  while (at != std::string_view::npos) {
    const size_t next = content_type.find(';', at + 1);
    const std::string_view parameter = content_type.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
    const size_t equals = parameter.find('=');
    if (equals != std::string_view::npos && lower_trimmed(parameter.substr(0, equals)) == "charset") {
      std::string value = lower_trimmed(parameter.substr(equals + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return value;
    }
    at = next;
  }
  return "";
}

std::string detect(std::string_view body) {
  std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(uchardet_new(), uchardet_delete);
  if (uchardet_handle_data(detector.get(), body.data(), body.size()) != 0) return "utf-8";
  uchardet_data_end(detector.get());
  const std::string found = lower_trimmed(uchardet_get_charset(detector.get()));
  // uchardet names pure ASCII "ascii"; any superset reads it the same.
  if (found.empty() || found == "ascii") return "utf-8";
  return found;
}

}  // namespace

std::string body_charset(std::string_view content_type, std::string_view body) {
  const std::string declared = charset_parameter(content_type);
  if (!declared.empty() && text_codec::canonical_name(declared)) return declared;
  const std::string media_type = lower_trimmed(content_type.substr(0, content_type.find(';')));
  if (declared.empty() && media_type.rfind("text/", 0) == 0) return "iso-8859-1";
  return detect(body);
}

std::string decode_body(std::string_view content_type, std::string_view body) {
  return text_codec::decode_replacing(body, body_charset(content_type, body));
}

}  // namespace ovrana::http_charset
