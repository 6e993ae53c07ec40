/*
 * Checks that json_text::parse refuses nesting deeper than json_text::MAX_DEPTH just as it refuses
 * malformed text, counts only brackets outside strings, and accepts only values that survive a
 * round trip through compact_ascii.
 */
#include "platform/json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace ovrana;

// For example, depth 2 with an empty inside gives "[[]]".
std::string nested_arrays(int depth, const std::string& inside = "") {
  return std::string(static_cast<size_t>(depth), '[') + inside + std::string(static_cast<size_t>(depth), ']');
}

TEST(JsonParse, NestingDeeperThanTheLimitIsRefusedLikeMalformedText) {
  const int limit = json_text::MAX_DEPTH;
  struct Case {
    std::string text;
    bool parses;
  };
  // The object wrapper adds one level, so MAX_DEPTH-1 arrays inside it parse but MAX_DEPTH do not.
  // The 200000-deep inputs are refused whether closed or not.
  const Case cases[] = {
      {nested_arrays(limit), true},
      {nested_arrays(limit + 1), false},
      {"{\"a\":" + nested_arrays(limit - 1) + "}", true},
      {"{\"a\":" + nested_arrays(limit) + "}", false},
      // Brackets inside strings, escaped quotes included, are text, not nesting.
      {"[\"" + std::string(100000, '[') + "\\\"" + std::string(100000, '{') + "\"]", true},
      {nested_arrays(200000), false},
      {"{\"args\":" + std::string(200000, '{'), false},
      {"[1,2", false},
  };
  for (const Case& c : cases) {
    const auto parsed = json_text::parse(c.text);
    EXPECT_EQ(parsed.has_value(), c.parses) << c.text.substr(0, 80);
    // What is accepted can be copied and written out again.
    if (parsed) {
      EXPECT_EQ(json_text::parse(json_text::compact_ascii(Json(*parsed))), parsed);
    }
  }
}

}  // namespace
