/*
 * Checks that random_hex gives twice the asked number of lowercase hex characters with no repeats
 * over 64 draws, and that same_secret matches only identical non-empty values, case included.
 */
#include "platform/secrets.h"
#include "platform/ascii_text.h"

#include <gtest/gtest.h>

#include <set>

namespace ovrana {
namespace {

TEST(Secrets, RandomHexIsLowerCaseHexOfTheAskedLengthAndNeverRepeats) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string hex = secrets::random_hex(24);
    // 24 bytes give 48 hex characters.
    ASSERT_EQ(hex.size(), 48u);
    for (char c : hex) EXPECT_TRUE(ascii_text::is_digit(c) || (c >= 'a' && c <= 'f')) << hex;
    EXPECT_TRUE(seen.insert(hex).second) << hex;
  }
  EXPECT_EQ(secrets::random_hex(0), "");
}

TEST(Secrets, SameSecretNeedsTheWholeNonEmptyValue) {
  struct Case {
    const char* given;
    const char* expected;
    bool same;
  };
  // Prefixes, extensions and case changes all fail, and two empty values never match each other.
  for (const Case& c :
       {Case{"abc123", "abc123", true}, Case{"abc124", "abc123", false}, Case{"abc12", "abc123", false},
        Case{"abc1234", "abc123", false}, Case{"ABC123", "abc123", false}, Case{"", "", false}, Case{"x", "", false}}) {
    EXPECT_EQ(secrets::same_secret(c.given, c.expected), c.same) << c.given << " / " << c.expected;
  }
}

}  // namespace
}  // namespace ovrana
