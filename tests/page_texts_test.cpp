// The page texts as the build embeds them: each constant is its page file's bytes,
// with the shared parts the file names included, whatever those bytes are.
#include "main/pages/page_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

namespace ovrana {
namespace {

const std::string kPagesDir = OVRANA_PAGES_DIR;

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The page file read from the source tree, each "/* include: name */" in it
// replaced by parts/name without that file's last line break.
std::string page_with_parts(const std::string& page_file) {
  const std::string text = file_bytes(kPagesDir + "/" + page_file);
  static const std::regex mark(R"(/\* include: ([a-z0-9_.]+) \*/)");
  std::string out;
  auto copied_to = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), mark), end; it != end; ++it) {
    out.append(copied_to, (*it)[0].first);
    std::string part = file_bytes(kPagesDir + "/parts/" + (*it)[1].str());
    if (!part.empty() && part.back() == '\n') part.pop_back();
    out += part;
    copied_to = (*it)[0].second;
  }
  out.append(copied_to, text.cend());
  return out;
}

TEST(PageTexts, EveryConstantIsItsFileWithItsPartsIncluded) {
  ASSERT_GE(pages::all().size(), 10u);
  for (const auto& [name, text] : pages::all()) {
    EXPECT_EQ(text, page_with_parts(std::string(name))) << name;
    EXPECT_EQ(text.find("/* include:"), std::string_view::npos) << name;
  }
}

TEST(PageTexts, NamedConstantsCarryTheirPagesNonAsciiTextAndParts) {
  const auto listed = [](std::string_view name) {
    const auto pages = pages::all();
    const auto it = std::find_if(pages.begin(), pages.end(), [&](const pages::PageFile& p) { return p.name == name; });
    return it == pages.end() ? std::string_view() : it->text;
  };
  EXPECT_EQ(pages::kTitlebarJs, listed("titlebar.js"));
  EXPECT_EQ(pages::kBootstrapShellHtml, listed("bootstrap_shell.html"));
  // Chinese texts of the title bar, byte for byte: no encoding step between file and binary.
  EXPECT_NE(pages::kTitlebarJs.find("最小化"), std::string_view::npos);
  EXPECT_NE(pages::kBootstrapShellHtml.find("初始化窗口..."), std::string_view::npos);
  // The snapshot script reads the document through its shared part, not through text of its own.
  const std::string part_call = "document.getElementById('oc-app-iframe')";
  EXPECT_EQ(file_bytes(kPagesDir + "/notes_snapshot.js").find(part_call), std::string::npos);
  EXPECT_NE(pages::kNotesSnapshotJs.find(part_call), std::string_view::npos);
}

}  // namespace
}  // namespace ovrana
