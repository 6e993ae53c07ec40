/*
 * Picks the charset of an HTTP body and decodes the body to UTF-8. body_charset() tries, in order,
 * a byte-order mark and a Content-Type charset that text_codec knows. Next come a <meta>
 * declaration for HTML or non-text types and ISO-8859-1 for text types with no declared charset,
 * and last uchardet's guess. decode_as() drops a matching byte-order mark and hands the rest to
 * text_codec.
 */
#include "platform/http_charset.h"

#include "platform/ascii_text.h"
#include "platform/content_type.h"
#include "platform/meta_charset.h"
#include "platform/text_codec.h"

#include <uchardet.h>

#include <array>
#include <memory>

namespace ovrana::http_charset {
namespace {

struct ByteOrderMark {
  std::string_view bytes;
  const char* charset;
};
constexpr std::array<ByteOrderMark, 3> BYTE_ORDER_MARKS{{
    {"\xEF\xBB\xBF", "utf-8"},
    {"\xFE\xFF", "utf-16be"},
    {"\xFF\xFE", "utf-16le"},
}};

const ByteOrderMark* byte_order_mark(std::string_view body) {
  for (const ByteOrderMark& mark : BYTE_ORDER_MARKS) {
    if (body.starts_with(mark.bytes)) return &mark;
  }
  return nullptr;
}

std::string detect(std::string_view body) {
  std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(uchardet_new(), uchardet_delete);
  // If the detector rejects the data, the result is the UTF-8 fallback, the same as for an empty
  // guess.
  if (uchardet_handle_data(detector.get(), body.data(), body.size()) != 0) return "utf-8";
  uchardet_data_end(detector.get());
  const std::string found = ascii_text::to_lower(ascii_text::trim_view(uchardet_get_charset(detector.get())));
  // uchardet names pure ASCII "ascii"; any superset reads it the same.
  if (found.empty() || found == "ascii") return "utf-8";
  return found;
}

// The <meta> declaration as a browser takes it; empty when there is none it can use.
std::string declared_in_page(std::string_view body) {
  std::string label = meta_charset::prescan(body);
  // Bytes that spell out a <meta> tag in ASCII cannot be UTF-16.
  if (label == "utf-16" || label == "utf-16le" || label == "utf-16be") return "utf-8";
  if (label == "x-user-defined") return "windows-1252";
  // A label that text_codec does not know counts as no declaration.
  return text_codec::canonical_name(label) ? label : "";
}

}  // namespace

std::string body_charset(std::string_view content_type, std::string_view body) {
  if (const ByteOrderMark* mark = byte_order_mark(body)) return mark->charset;
  const std::string declared = content_type::charset(content_type);
  // A declared label that text_codec does not know is passed over, not used.
  if (!declared.empty() && text_codec::canonical_name(declared)) return declared;
  const std::string media = content_type::media_type(content_type);
  const bool text = media.starts_with("text/");
  // Only HTML and non-text types are prescanned; "text/plain" never is.
  if (!text || media == "text/html") {
    if (std::string in_page = declared_in_page(body); !in_page.empty()) return in_page;
  }
  // A declared but unknown charset skips this default: "text/plain; charset=bogus" goes to
  // detection, while "text/plain" alone is read as ISO-8859-1.
  if (declared.empty() && text) return "iso-8859-1";
  return detect(body);
}

std::string decode_as(std::string_view body, std::string_view charset) {
  // The mark is removed only when it names the requested charset, so a UTF-8 mark read as
  // windows-1252 stays in the text.
  if (const ByteOrderMark* mark = byte_order_mark(body); mark && ascii_text::iequals(mark->charset, charset)) {
    body.remove_prefix(mark->bytes.size());
  }
  return text_codec::decode_replacing(body, charset);
}

std::string decode_body(std::string_view content_type, std::string_view body) {
  return decode_as(body, body_charset(content_type, body));
}

}  // namespace ovrana::http_charset
