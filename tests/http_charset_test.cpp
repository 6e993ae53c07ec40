/*
 * Checks charset detection for HTTP bodies. meta_charset::prescan finds a <meta> declaration near
 * the start of a page. http_charset::body_charset chooses, in order, a byte order mark, a known
 * Content-Type charset, a <meta> declaration for HTML or unlabelled bodies, and otherwise
 * iso-8859-1. decode_body returns the decoded text without the mark.
 */
#include "platform/http_charset.h"

#include "platform/meta_charset.h"

#include <gtest/gtest.h>

namespace ovrana::testing {
namespace {

// Found names are lowercased and trimmed (' Shift_JIS ' gives shift_jis). A declaration after 1100
// bytes of padding is beyond the scanned prefix. An unclosed comment hides everything after it,
// and an empty value counts as no declaration.
TEST(MetaPrescan, FindsTheDeclarationABrowserWouldUse) {
  const struct {
    std::string head;
    const char* found;
  } cases[] = {
      {R"(<meta charset="UTF-8">)", "utf-8"},
      {"<META CHARSET=gbk>", "gbk"},
      {"<meta charset = ' Shift_JIS ' />", "shift_jis"},
      {R"(<meta http-equiv="Content-Type" content="text/html; charset=windows-1251">)", "windows-1251"},
      {R"(<meta content='text/html;charset="koi8-r"' http-equiv=content-type>)", "koi8-r"},
      // A content attribute counts only beside the http-equiv pragma.
      {R"(<meta content="text/html; charset=gbk">)", ""},
      {R"(<meta name="description" content="charset=gbk"><meta charset="big5">)", "big5"},
      {R"(<!-- <meta charset="gbk"> --><meta charset="euc-kr">)", "euc-kr"},
      // Inside another tag's attribute it is no declaration.
      {R"(<div title="<meta charset=gbk>"><meta charset="euc-jp">)", "euc-jp"},
      {"<metadata charset=gbk>", ""},
      {std::string(1100, ' ') + "<meta charset=gbk>", ""},
      {"<html><head><title>none</title>", ""},
      {"<meta charset=", ""},
      {"<!-- never closed <meta charset=gbk>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(meta_charset::prescan(c.head), c.found) << c.head;
}

// The first case shows a byte order mark beating the header charset, and the big5 case a header
// charset beating the <meta>. An unknown header charset is skipped, so the <meta> decides, while
// an unknown <meta> charset falls to iso-8859-1.
TEST(BodyCharset, ByteOrderMarkThenHeaderThenMetaThenDefault) {
  const std::string meta_gbk = "<meta charset=gbk>";
  const struct {
    const char* content_type;
    std::string body;
    const char* charset;
  } cases[] = {
      {"text/html; charset=gbk", "\xEF\xBB\xBF<p>x", "utf-8"},
      {"text/html", "\xFF\xFE<\0p\0", "utf-16le"},
      {"text/html; charset=big5", meta_gbk, "big5"},
      {"text/html", meta_gbk, "gbk"},
      {"TEXT/HTML", meta_gbk, "gbk"},
      {"", meta_gbk, "gbk"},
      {"application/octet-stream", meta_gbk, "gbk"},
      {"text/html; charset=no-such-charset", meta_gbk, "gbk"},
      // UTF-16 named in ASCII bytes is a mistake a browser reads as UTF-8.
      {"text/html", "<meta charset=utf-16>", "utf-8"},
      {"text/html", "<meta charset=no-such-charset>", "iso-8859-1"},
      // A text type other than HTML has no <meta> to honour.
      {"text/plain", meta_gbk, "iso-8859-1"},
      {"text/html", "<p>caf\xE9</p>", "iso-8859-1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http_charset::body_charset(c.content_type, c.body), c.charset) << c.content_type << " " << c.body;
  }
}

TEST(BodyCharset, DecodingDropsTheByteOrderMark) {
  EXPECT_EQ(http_charset::decode_body("text/html", "\xEF\xBB\xBF<p>caf\xC3\xA9"), "<p>caf\xC3\xA9");
  // The explicit length 6 keeps the embedded NUL bytes, which a plain C string would cut off; the
  // big-endian pairs decode to "<p".
  EXPECT_EQ(http_charset::decode_body("text/html", std::string("\xFE\xFF\0<\0p", 6)), "<p");
  EXPECT_EQ(http_charset::decode_body("text/html", "<meta charset=utf-8><p>\xE6\xB1\x89"),
            "<meta charset=utf-8><p>\xE6\xB1\x89");
}

}  // namespace
}  // namespace ovrana::testing
