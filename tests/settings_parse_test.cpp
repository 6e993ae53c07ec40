#include "core/settings_parse.h"

#include <gtest/gtest.h>

namespace ovrana::settings {
namespace {

struct FlagCase {
  const char* raw;  // JSON text of the settings value
  bool on_word;
  bool off_word;
  bool truthy;
};

class FlagRules : public ::testing::TestWithParam<FlagCase> {};

TEST_P(FlagRules, ReadsTheValueAsEachRuleSays) {
  const FlagCase& c = GetParam();
  const Json value = Json::parse(c.raw);
  EXPECT_EQ(on_word(value), c.on_word) << c.raw;
  EXPECT_EQ(off_word(value), c.off_word) << c.raw;
  EXPECT_EQ(truthy(value), c.truthy) << c.raw;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FlagRules,
    ::testing::Values(FlagCase{"true", true, true, true}, FlagCase{"false", false, false, false},
                      FlagCase{"null", false, true, false}, FlagCase{"1", true, true, true},
                      FlagCase{"0", false, false, false}, FlagCase{"2", false, true, true},
                      FlagCase{"1.0", false, true, true}, FlagCase{"0.0", false, true, false},
                      FlagCase{"\"Yes \"", true, true, true}, FlagCase{"\" ON\"", true, true, true},
                      FlagCase{"\"TRUE\"", true, true, true}, FlagCase{"\"enabled\"", false, true, true},
                      FlagCase{"\"false\"", false, false, true}, FlagCase{"\" Off \"", false, false, true},
                      FlagCase{"\"disabled\"", false, true, true}, FlagCase{"\"none\"", false, true, true},
                      FlagCase{"\"\"", false, true, false}, FlagCase{"[]", false, true, false},
                      FlagCase{"[0]", false, true, true}, FlagCase{"{}", false, true, false}));

TEST(IntegerRule, ConvertsNumbersBooleansAndDigitTexts) {
  const std::vector<std::pair<const char*, std::optional<long long>>> cases = {
      {"9222", 9222},
      {"12.9", 12},
      {"-3.7", -3},
      {"true", 1},
      {"\" 42 \"", 42},
      {"\"-5\"", -5},
      {"\"abc\"", std::nullopt},
      {"\"12.5\"", std::nullopt},
      {"null", std::nullopt},
      {"\"\"", std::nullopt},
      {"[1]", std::nullopt},
      {"1e300", std::nullopt},
  };
  for (const auto& [raw, expected] : cases) {
    EXPECT_EQ(to_integer(Json::parse(raw)), expected) << raw;
  }
}

TEST(TextRules, NullIsEmptyAndWordsAreTrimmedAndLowerCased) {
  EXPECT_EQ(to_text(nullptr), "");
  EXPECT_EQ(to_word(Json(" Custom ")), "custom");
  EXPECT_EQ(to_trimmed_text(Json("  a b  ")), "a b");
  EXPECT_EQ(to_text(Json(5)), "5");
}

}  // namespace
}  // namespace ovrana::settings
