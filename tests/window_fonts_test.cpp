// The window's own pages speak Chinese: the font the system picks for them must
// have every one of those characters, or the window shows empty boxes.
#include "main/pages/page_texts.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <string_view>

namespace ovrana {
namespace {

// Ideographs, their punctuation and full-width forms start here; below are
// Latin, Greek, arrows and symbols that every basic font has.
constexpr FcChar32 kFirstCjkCodePoint = 0x2E80;

std::set<FcChar32> cjk_code_points(std::string_view text) {
  std::set<FcChar32> found;
  const auto* bytes = reinterpret_cast<const FcChar8*>(text.data());
  int left = static_cast<int>(text.size());
  while (left > 0) {
    FcChar32 code_point = 0;
    const int used = FcUtf8ToUcs4(bytes, &code_point, left);
    if (used <= 0) {
      ADD_FAILURE() << "page text is not UTF-8";
      break;
    }
    if (code_point >= kFirstCjkCodePoint) found.insert(code_point);
    bytes += used;
    left -= used;
  }
  return found;
}

std::string hex(FcChar32 code_point) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", code_point);
  return text;
}

class WindowFonts : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FcInit()); }
};

TEST_F(WindowFonts, PagesCarryChineseTextsToCheck) {
  std::set<FcChar32> all;
  for (const auto& [file, text] : pages::all()) all.merge(cjk_code_points(text));
  // The shell page's "加载中" among them: without texts this check would pass on any machine.
  for (const FcChar32 code_point : {0x52A0u, 0x8F7Du, 0x4E2Du}) EXPECT_TRUE(all.count(code_point)) << hex(code_point);
}

// What the pages ask for (a sans-serif font, Chinese text) through fontconfig,
// as the web engine resolves it.
TEST_F(WindowFonts, TheFontForChineseSansSerifHasEveryCharacterOfTheWindowsPages) {
  FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=zh-cn"));
  ASSERT_NE(wanted, nullptr);
  FcConfigSubstitute(nullptr, wanted, FcMatchPattern);
  FcDefaultSubstitute(wanted);
  FcResult result = FcResultNoMatch;
  FcPattern* font = FcFontMatch(nullptr, wanted, &result);
  FcPatternDestroy(wanted);
  ASSERT_NE(font, nullptr) << "no font at all";

  FcChar8* family = nullptr;
  FcCharSet* charset = nullptr;
  FcPatternGetString(font, FC_FAMILY, 0, &family);
  ASSERT_EQ(FcPatternGetCharSet(font, FC_CHARSET, 0, &charset), FcResultMatch);
  const std::string family_name = family ? reinterpret_cast<const char*>(family) : "?";
  for (const auto& [file, text] : pages::all()) {
    std::string missing;
    for (const FcChar32 code_point : cjk_code_points(text))
      if (!FcCharSetHasChar(charset, code_point)) missing += " " + hex(code_point);
    EXPECT_TRUE(missing.empty()) << file << ": \"" << family_name << "\" lacks" << missing
                                 << " (install a CJK font, e.g. fonts-noto-cjk)";
  }
  FcPatternDestroy(font);
}

}  // namespace
}  // namespace ovrana
