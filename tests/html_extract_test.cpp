// The basic extractor's skip-depth walk and the main-content extractor,
// including its recall and boilerplate leakage over a small article corpus.
#include "web/html/basic_extract.h"
#include "web/html/readability.h"

#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace ovrana::testing {
namespace {

// Each case pairs HTML with the lines basic_extract should return: trimmed text lines joined by
// newlines, with script, style, noscript and unclosed head content dropped.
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
  // The case name is streamed on failure to identify which row broke.
  for (const Case& c : cases) EXPECT_EQ(html::basic_extract(c.html), c.expected) << c.name;
}

// Empty input, an empty body, navigation and menu links only, and one short sentence must each
// give an empty string.
TEST(ReadabilityExtract, NothingToExtractGivesEmptyText) {
  for (const char* html : {"", "<html><body></body></html>",
                           R"(<body><nav><a href="/a">Home</a> <a href="/b">About</a></nav>
<ul class="menu"><li><a href="/c">Contact</a></li><li><a href="/d">Jobs</a></li></ul></body>)",
                           "<body><p>Too short.</p></body>"})
    EXPECT_EQ(html::readability_extract(html), "") << html;
}

// Link text is kept, an image's alt text is dropped, whitespace runs collapse to one space, and
// paragraphs are separated by one blank line.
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

// Repeats the open tag depth times, then the inner text, then the close tag depth times. For
// example, depth 2 of "<div>" gives "<div><div>inside</div></div>". The reserve matches the final
// size exactly.
std::string nested(const std::string& open, const std::string& close, size_t depth, const std::string& inside) {
  std::string html;
  html.reserve((open.size() + close.size()) * depth + inside.size());
  for (size_t i = 0; i < depth; ++i) html += open;
  html += inside;
  for (size_t i = 0; i < depth; ++i) html += close;
  return html;
}

TEST(ReadabilityExtract, TextNestedBeyondAnyReasonableDepthIsKeptWithWordsApart) {
  const std::string paragraphs =
      "<p>First words of a deeply buried paragraph, still prose with commas.</p>"
      "<p>Second paragraph follows, and it must not run into the first one.</p>";
  // Depths on either side of 160 and far past it must all keep both paragraphs.
  for (size_t depth : {10u, 159u, 160u, 161u, 400u}) {
    const std::string text =
        html::readability_extract("<body>" + nested("<div>", "</div>", depth, paragraphs) + "</body>");
    EXPECT_NE(text.find("commas."), std::string::npos) << depth << ": " << text;
    EXPECT_NE(text.find("Second paragraph follows"), std::string::npos) << depth << ": " << text;
    // If the two paragraphs ran together, "commas.Second" would appear, so its absence shows they
    // were kept apart.
    EXPECT_EQ(text.find("commas.Second"), std::string::npos) << depth << ": " << text;
  }
}

// Reads the VmSize line of /proc/self/status, given in kB, and returns it in bytes. It returns 0
// when the line is not found.
size_t virtual_memory_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7)) * 1024;
  return 0;
}

// Runs `work` in a child process whose address space may grow by at most
// `memory_budget` beyond what it has at the start and which may use at most
// `cpu_seconds` of processor time; true when the child finished and `work`
// said yes. Limits of the child never touch this test program.
bool within_limits(size_t memory_budget, rlim_t cpu_seconds, const std::function<bool()>& work) {
  // Flushes stdio before fork, so buffered output is not written by both parent and child.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    // The address-space limit is computed inside the child, as the child's current size plus the
    // budget.
    const rlimit memory{virtual_memory_bytes() + memory_budget, virtual_memory_bytes() + memory_budget};
    const rlimit cpu{cpu_seconds, cpu_seconds};
    // Exit code 3 marks limits that could not be set, and the caller sees it as false.
    if (::setrlimit(RLIMIT_AS, &memory) != 0 || ::setrlimit(RLIMIT_CPU, &cpu) != 0) ::_exit(3);
    ::_exit(work() ? 0 : 1);
  }
  int status = 0;
  // Repeats waitpid until it reports the child.
  while (::waitpid(child, &status, 0) < 0) {
  }
  // A child killed by a signal, such as the one sent on reaching the CPU limit or a crash, is also
  // recorded as a test failure.
  if (WIFSIGNALED(status)) ADD_FAILURE() << "child ended by signal " << WTERMSIG(status);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(HostileHtml, FortyThousandNestedElementsStayWithinAModestBudget) {
  const std::string sentence =
      "The only words of this page sit at the bottom of a very deep pile, with commas, to count.";
  struct Case {
    const char* name;
    std::string html;
  };
  const Case cases[] = {
      {"nested divs", nested("<div>", "</div>", 40000, sentence)},
      {"nested divs never closed", nested("<div>", "", 40000, sentence)},
      {"nested inline and block", nested("<span><div>", "</div></span>", 20000, sentence)},
      {"nested tables", nested("<table><tr><td>", "</td></tr></table>", 5000, sentence)},
  };
  for (const Case& c : cases) {
    // The budget is 1 GiB of extra address space and 120 CPU seconds. readability_extract must
    // contain the sentence, and basic_extract must return exactly the sentence.
    EXPECT_TRUE(within_limits(size_t{1} << 30, 120, [&] {
      return html::readability_extract(c.html).find(sentence) != std::string::npos &&
             html::basic_extract(c.html) == sentence;
    })) << c.name;
  }
}

// --- The corpus -------------------------------------------------------------

std::string collapse_blanks(const std::string& text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    // Whitespace runs become one space. blank is only set once output exists, and a space is only
    // written before a following character, so "  a \n b " becomes "a b".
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
  // The <= lets empty text reach one pass, which yields no paragraph.
  while (start <= text.size()) {
    const size_t end = text.find("\n\n", start);
    // A length of npos takes the rest of the text. Empty pieces, such as those from "\n\n\n\n",
    // are collapsed to nothing and skipped.
    const std::string paragraph = collapse_blanks(text.substr(start, end == std::string::npos ? end : end - start));
    if (!paragraph.empty()) paragraphs.push_back(paragraph);
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return paragraphs;
}

size_t characters(const std::string& text) {
  // Counts UTF-8 code points by skipping continuation bytes of the form 10xxxxxx. For example,
  // "café" is 5 bytes but 4 characters.
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

struct Measurement {
  double recall;   // share of the expected text found in the output
  double leakage;  // share of the output that is not expected text
};

// Recall weighs the expected paragraphs found verbatim in the whole collapsed output, and leakage
// weighs the output paragraphs absent from the whole expected text. With expected paragraphs of 60
// and 40 characters and only the first found, recall is 0.6. Empty expected text gives recall 0,
// and empty output gives leakage 1.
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

// Each page must reach recall 0.95 or more and leakage 0.05 or less. The printed mean is for
// information and is not checked.
TEST(ReadabilityCorpus, RecoversTheArticleAndKeepsBoilerplateOut) {
  const std::string dir = std::string(OVRANA_FIXTURES_DIR) + "/articles/";
  double recall_sum = 0, leakage_sum = 0;
  const char* pages[] = {"news",          "blog",        "docs",        "forum",
                         "heavy_nav",     "chinese",     "list_tables", "product_sections",
                         "long_sections", "japanese_br", "math",        "single_paragraph"};
  for (const char* page : pages) {
    const std::string extracted = html::readability_extract(read_file(dir + page + ".html"));
    const Measurement m = measure(read_file(dir + page + ".expected.txt"), extracted);
    std::printf("[corpus] %-10s recall %.3f  leakage %.3f\n", page, m.recall, m.leakage);
    recall_sum += m.recall;
    leakage_sum += m.leakage;
    EXPECT_GE(m.recall, 0.95) << page << ":\n" << extracted;
    EXPECT_LE(m.leakage, 0.05) << page << ":\n" << extracted;
  }
  const double count = static_cast<double>(std::size(pages));
  std::printf("[corpus] %-10s recall %.3f  leakage %.3f\n", "mean", recall_sum / count, leakage_sum / count);
}

}  // namespace
}  // namespace ovrana::testing
