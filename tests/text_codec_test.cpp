#include "platform/text_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace ovrana {
namespace {

using text_codec::decode_strict;
using text_codec::encode_strict;

// "utf-16" as the tools' callers know it: written with a byte-order mark in
// little-endian order; read honouring a mark, little-endian without one.
TEST(TextCodecUtf16, WritesAMarkAndLittleEndian) {
  EXPECT_EQ(encode_strict("a中", "utf-16"), std::string("\xFF\xFE"
                                                        "a\0"
                                                        "\x2D\x4E",
                                                        6));
}

TEST(TextCodecUtf16, ReadsTheMarkOrLittleEndian) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {std::string("\xFF\xFE"
                   "a\0",
                   4),
       "a"},
      {std::string("\xFE\xFF\0a", 4), "a"},
      {std::string("a\0\x2D\x4E", 4), "a中"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_strict(c.bytes, "utf-16"), c.text);
  EXPECT_EQ(decode_strict(std::string("a\0b", 3), "utf-16"), std::nullopt);  // half a unit
}

}  // namespace
}  // namespace ovrana
