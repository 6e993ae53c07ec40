#include "platform/http_charset.h"

#include "platform/ascii_text.h"
#include "platform/content_type.h"
#include "platform/text_codec.h"

#include <uchardet.h>

#include <memory>

namespace ovrana::http_charset {
namespace {

std::string detect(std::string_view body) {
  std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(uchardet_new(), uchardet_delete);
  if (uchardet_handle_data(detector.get(), body.data(), body.size()) != 0) return "utf-8";
  uchardet_data_end(detector.get());
  const std::string found = ascii_text::to_lower(ascii_text::trim_view(uchardet_get_charset(detector.get())));
  // uchardet names pure ASCII "ascii"; any superset reads it the same.
  if (found.empty() || found == "ascii") return "utf-8";
  return found;
}

}  // namespace

std::string body_charset(std::string_view content_type, std::string_view body) {
  const std::string declared = content_type::charset(content_type);
  if (!declared.empty() && text_codec::canonical_name(declared)) return declared;
  if (declared.empty() && content_type::media_type(content_type).starts_with("text/")) return "iso-8859-1";
  return detect(body);
}

std::string decode_body(std::string_view content_type, std::string_view body) {
  return text_codec::decode_replacing(body, body_charset(content_type, body));
}

}  // namespace ovrana::http_charset
