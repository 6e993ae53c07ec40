/*
 * Fuzz target over the <meta> charset prescan. The label it returns must be lower-case and
 * trimmed, and must appear in the lower-cased prescanned bytes. The input is also cut to the
 * prescan length, and the result must not change.
 */
#include "fuzz_targets.h"
#include "platform/ascii_text.h"
#include "platform/meta_charset.h"

#include <string>

namespace ovrana::fuzz {

void meta_charset(std::string_view input) {
  const std::string charset = meta_charset::prescan(input);
  // substr clamps the length, so inputs shorter than PRESCAN_BYTES are taken whole.
  const std::string_view prescanned = input.substr(0, meta_charset::PRESCAN_BYTES);
  expect(ascii_text::to_lower(charset) == charset, "lower-cased");
  expect(ascii_text::trim_view(charset) == charset, "trimmed");
  // An empty result means no label was found and is exempt from the substring check.
  expect(charset.empty() || ascii_text::to_lower(prescanned).find(charset) != std::string::npos,
         "the label is a piece of the prescanned bytes");
  expect(meta_charset::prescan(prescanned) == charset, "bytes past the prescan change nothing");
}

}  // namespace ovrana::fuzz
