/*
 * Tests the byte-level text helpers: ASCII-only case folding, trimming, byte classification and
 * case-insensitive search, the escaping of outside text before logging, and the reading of a
 * Content-Type header into a lowercased media type and charset. The table-driven tests stream the
 * row's input or expectation with each check, so a failing row can be told apart.
 */
#include "platform/ascii_text.h"
#include "platform/content_type.h"
#include "platform/log.h"

#include <gtest/gtest.h>

namespace ovrana {
namespace {

TEST(AsciiText, FoldsOnlyAsciiLetters) {
  // Bytes from 0x80 up pass through unchanged; only A to Z are folded, as the iequals check on two
  // high bytes below confirms.
  EXPECT_EQ(ascii_text::to_lower("Text/HTML; Charset=UTF-8 \xC0\xC9"), "text/html; charset=utf-8 \xC0\xC9");
  EXPECT_TRUE(ascii_text::iequals("Keep-Alive", "keep-alive"));
  EXPECT_FALSE(ascii_text::iequals("\xC0", "\xE0"));
  // Leading ASCII whitespace of every kind is dropped, but the trailing 0xA0 byte is not
  // whitespace here, so it and the space before it stay.
  EXPECT_EQ(ascii_text::trim_view("\t\r\n\v\f value \xA0"), "value \xA0");
}

TEST(AsciiText, ClassifiesBytes) {
  struct Case {
    char c;
    bool alpha, digit;
    int hex;
  };
  for (const Case& c : {Case{'a', true, false, 10}, Case{'F', true, false, 15}, Case{'g', true, false, -1},
                        Case{'0', false, true, 0}, Case{'9', false, true, 9}, Case{'-', false, false, -1},
                        Case{'\xE9', false, false, -1}, Case{'\0', false, false, -1}}) {
    // The int cast prints the failing byte as a number, since some rows hold control or high
    // bytes.
    EXPECT_EQ(ascii_text::is_alpha(c.c), c.alpha) << int(c.c);
    EXPECT_EQ(ascii_text::is_digit(c.c), c.digit) << int(c.c);
    EXPECT_EQ(ascii_text::is_alnum(c.c), c.alpha || c.digit) << int(c.c);
    // hex_value takes either case and gives -1 for anything outside 0-9, a-f and A-F, as the 'g'
    // row shows.
    EXPECT_EQ(ascii_text::hex_value(c.c), c.hex) << int(c.c);
  }
}

TEST(AsciiText, FindsIgnoringCase) {
  // The offset counts in the searched text: the mixed-case tag begins after the six bytes of
  // "<HTML>".
  EXPECT_EQ(ascii_text::ifind("<HTML><TiTlE>x", "<title"), 6u);
  // Starting at 1 skips the match at 0, so the second opening tag is found at 7 + 1 + 8 = 16.
  EXPECT_EQ(ascii_text::ifind("<title>a</title><title>", "<TITLE", 1), 16u);
  EXPECT_EQ(ascii_text::ifind("<tit", "<title"), std::string_view::npos);
  // A start past the end gives npos, whereas an empty needle at exactly the end is found at that
  // end.
  EXPECT_EQ(ascii_text::ifind("abc", "b", 7), std::string_view::npos);
  EXPECT_EQ(ascii_text::ifind("abc", "", 3), 3u);
}

TEST(LogText, OutsideTextKeepsItsLettersAndLosesWhatCouldForgeOrHideALine) {
  const struct {
    std::string given;
    std::string logged;
  } cases[] = {
      {"plain /path?q=1 100%", "plain /path?q=1 100%"},
      {"a\nb\rc\td\x1b[2Ke\x7f", "a%0Ab%0Dc%09d%1B[2Ke%7F"},
      {std::string("nul\0end", 7), "nul%00end"},
      {"回显 café ✓ 😀", "回显 café ✓ 😀"},
      {"c1\xC2\x85next", "c1%C2%85next"},
      {"line\xE2\x80\xA8para\xE2\x80\xA9", "line%E2%80%A8para%E2%80%A9"},
      {"\xE2\x80\xAE"
       "txt.exe \xE2\x81\xA6x\xE2\x81\xA9 \xE2\x80\x8F",
       "%E2%80%AEtxt.exe %E2%81%A6x%E2%81%A9 %E2%80%8F"},
      {"bad\xFF\xC0\xAF|\xE2\x80|\xED\xA0\x80|\xF4\x90\x80\x80", "bad%FF%C0%AF|%E2%80|%ED%A0%80|%F4%90%80%80"},
      {"cut\xE5\x9B", "cut%E5%9B"},
  };
  // Per the table, control bytes and malformed or cut-off UTF-8 become %XX for each byte,
  // printable multibyte text stays as it is, and some well-formed three-byte sequences are escaped
  // as well; the escaped form is streamed so the failing row shows.
  for (const auto& c : cases) EXPECT_EQ(log::escaped(c.given), c.logged) << c.logged;
}

TEST(ContentType, ReadsMediaTypeAndCharset) {
  struct Case {
    const char* header;
    const char* media_type;
    const char* charset;
  };
  for (const Case& c : {
           // The rows show a quoted value losing its quotes, names and values trimmed and
           // lowercased, the name having to be "charset" as a whole word, a name without "="
           // giving no charset, and a lone opening quote kept as the value.
           Case{"text/html; charset=UTF-8", "text/html", "utf-8"},
           Case{" Text/HTML ", "text/html", ""},
           Case{"text/html;charset=\"GBK\"", "text/html", "gbk"},
           Case{"text/html; charset='iso-8859-1'", "text/html", "iso-8859-1"},
           Case{"text/plain; format=flowed; CHARSET = koi8-r ; x=y", "text/plain", "koi8-r"},
           Case{"text/html; xcharset=gbk", "text/html", ""},
           Case{"text/html; charset", "text/html", ""},
           Case{"text/html; charset=\"", "text/html", "\""},
           Case{"", "", ""},
           Case{";charset=utf-8", "", "utf-8"},
       }) {
    EXPECT_EQ(content_type::media_type(c.header), c.media_type) << c.header;
    EXPECT_EQ(content_type::charset(c.header), c.charset) << c.header;
  }
}

}  // namespace
}  // namespace ovrana
