/*
 * Fuzz target over Content-Type parsing. For any input, the media type and the charset must
 * contain no ';', both must already be lower-case, and the charset must already be trimmed.
 */
#include "fuzz_targets.h"
#include "platform/ascii_text.h"
#include "platform/content_type.h"

namespace ovrana::fuzz {

void content_type(std::string_view input) {
  const std::string media_type = content_type::media_type(input);
  const std::string charset = content_type::charset(input);
  expect(media_type.find(';') == std::string::npos, "the media type ends before the parameters");
  expect(charset.find(';') == std::string::npos, "the charset is one parameter's value");
  expect(ascii_text::to_lower(media_type) == media_type && ascii_text::to_lower(charset) == charset, "lower-cased");
  expect(ascii_text::trim_view(charset) == charset, "the charset is trimmed");
}

}  // namespace ovrana::fuzz
