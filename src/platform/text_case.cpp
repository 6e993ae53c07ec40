/*
 * Orders two UTF-8 texts while ignoring case. Each text is decoded one code point at a time, and
 * each code point is lower-cased through a C.UTF-8 locale created once. The first unequal pair
 * decides the order.
 */
#include "platform/text_case.h"

#include <locale.h>
#include <wctype.h>

#include <string>

namespace ovrana::text_case {

namespace {

// Unicode case tables; "C.UTF-8" ships with every glibc of this project's systems.
locale_t unicode_locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

// The code point at `i`, advancing `i`; an invalid byte stands for itself.
char32_t next_code_point(std::string_view text, size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  // The lead byte gives the sequence length: 0xC3 gives 2. A continuation byte or an invalid lead
  // gives 0, so one byte is taken.
  const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length <= 1 || i + length > text.size()) {
    ++i;
    return lead;
  }
  // The mask keeps the lead's payload bits: for length 2, 0x7F >> 2 is 0x1F.
  char32_t cp = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return lead;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += length;
  return cp;
}

char32_t lowered(char32_t cp) {
  const locale_t locale = unicode_locale();
  // Without the locale, only ASCII letters are lowered.
  if (!locale) return (cp >= U'A' && cp <= U'Z') ? cp - U'A' + U'a' : cp;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), locale));
}

}  // namespace

int compare_lowered(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = lowered(next_code_point(a, i));
    const char32_t y = lowered(next_code_point(b, j));
    if (x != y) return x < y ? -1 : 1;
  }
  // When both texts are equal up to the shorter one's end, the longer sorts after.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace ovrana::text_case
