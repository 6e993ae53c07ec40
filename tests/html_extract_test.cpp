// The basic extractor's skip-depth walk and the main-content extractor,
// including its recall and boilerplate leakage over a small article corpus.
#include "platform/html_basic_extract.h"
#include "platform/html_readability.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace ovrana::testing {
namespace {

TEST(BasicExtract, SkipDepthRule) {
  struct Case {
    const char* name;
    const char* html;
    const char* expected;
  };
  const Case cases[] = {
      {"script and style in the body", R"(<html><head><title>T</title></head><body><h1>Heading</h1>
<script>var hidden = "<p>not text</p>";</script><p>  Visible line  </p><style>p { color: red }</style>
<p>Last</p></body></html>)",
       "Heading\nVisible line\nLast"},
      {"head never closed swallows everything", "<html><head><title>T</title><body><p>Body text</p></body></html>", ""},
      {"noscript in the body", "<body><noscript>Enable scripts</noscript><p>Shown</p></body>", "Shown"},
      {"no head at all", "<p>one</p>\n\n<div>two <b>three</b></div>", "one\ntwo\nthree"},
      {"character references", "<p>&lt;b&gt; &amp; &#20013;&#x6587; caf&eacute;</p>", "<b> & 中文 café"},
      {"stray end tags never go below zero", "</script></head><p>still here</p>", "still here"},
      {"text after a closed head", "<head><style>x{}</style></head>after", "after"},
  };
  for (const Case& c : cases) EXPECT_EQ(html::basic_extract(c.html), c.expected) << c.name;
}

TEST(ReadabilityExtract, NothingToExtractGivesEmptyText) {
  for (const char* html : {"", "<html><body></body></html>",
                           R"(<body><nav><a href="/a">Home</a> <a href="/b">About</a></nav>
<ul class="menu"><li><a href="/c">Contact</a></li><li><a href="/d">Jobs</a></li></ul></body>)",
                           "<body><p>Too short.</p></body>"})
    EXPECT_EQ(html::readability_extract(html), "") << html;
}

TEST(ReadabilityExtract, ParagraphsSeparatedByBlankLinesWithoutLinksOrImages) {
  const std::string html = R"(<html><body><div class="content">
<p>The first paragraph has <a href="https://example.invalid/x">a link</a> inside, and more words after it.</p>
<p><img src="/picture.png" alt="ALT TEXT OF AN IMAGE">The second   paragraph
spans several lines, with commas, to look like prose.</p>
</div></body></html>)";
  EXPECT_EQ(html::readability_extract(html),
            "The first paragraph has a link inside, and more words after it.\n\n"
            "The second paragraph spans several lines, with commas, to look like prose.");
}

// --- The corpus -------------------------------------------------------------

std::string collapse_blanks(const std::string& text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

std::vector<std::string> paragraphs_of(const std::string& text) {
  std::vector<std::string> paragraphs;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find("\n\n", start);
    const std::string paragraph = collapse_blanks(text.substr(start, end == std::string::npos ? end : end - start));
    if (!paragraph.empty()) paragraphs.push_back(paragraph);
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return paragraphs;
}

size_t characters(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

struct Measurement {
  double recall;   // share of the expected text found in the output
  double leakage;  // share of the output that is not expected text
};

Measurement measure(const std::string& expected, const std::string& extracted) {
  const std::string expected_all = collapse_blanks(expected);
  const std::string extracted_all = collapse_blanks(extracted);
  size_t expected_total = 0, found = 0, extracted_total = 0, leaked = 0;
  for (const std::string& paragraph : paragraphs_of(expected)) {
    expected_total += characters(paragraph);
    if (extracted_all.find(paragraph) != std::string::npos) found += characters(paragraph);
  }
  for (const std::string& paragraph : paragraphs_of(extracted)) {
    extracted_total += characters(paragraph);
    if (expected_all.find(paragraph) == std::string::npos) leaked += characters(paragraph);
  }
  return {expected_total ? static_cast<double>(found) / static_cast<double>(expected_total) : 0,
          extracted_total ? static_cast<double>(leaked) / static_cast<double>(extracted_total) : 1};
}

TEST(ReadabilityCorpus, RecoversTheArticleAndKeepsBoilerplateOut) {
  const std::string dir = std::string(OVRANA_FIXTURES_DIR) + "/articles/";
  double recall_sum = 0, leakage_sum = 0;
  const char* pages[] = {"news", "blog", "docs", "forum", "heavy_nav", "chinese"};
  for (const char* page : pages) {
    const std::string extracted = html::readability_extract(read_file(dir + page + ".html"));
    const Measurement m = measure(read_file(dir + page + ".expected.txt"), extracted);
    std::printf("[corpus] %-10s recall %.3f  leakage %.3f\n", page, m.recall, m.leakage);
    recall_sum += m.recall;
    leakage_sum += m.leakage;
    EXPECT_GE(m.recall, 0.9) << page << ":\n" << extracted;
    EXPECT_LE(m.leakage, 0.15) << page << ":\n" << extracted;
  }
  const double count = static_cast<double>(std::size(pages));
  std::printf("[corpus] %-10s recall %.3f  leakage %.3f\n", "mean", recall_sum / count, leakage_sum / count);
}

}  // namespace
}  // namespace ovrana::testing
