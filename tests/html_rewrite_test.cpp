/*
 * Checks rewrite_html, which maps known CDN addresses to local /oc/vendor paths, drops preconnect
 * hints to the font hosts, and makes some external stylesheet links non-blocking, with a fallback
 * script before each </head>. A parameterised suite compares whole outputs case by case. Separate
 * tests cover the made_nonblocking flag and where the fallback goes, and show that a second
 * rewrite changes nothing. They also check that detail::rewrite_html_counted stays within four
 * passes even when each removal forms a new hint, and that detail::rewrite_html_for_local_proxy
 * logs only when a stylesheet became non-blocking.
 */
#include "server/html_rewrite.h"

#include <gtest/gtest.h>

#include <string>

namespace ovrana::server {
namespace {

// One exact-output case. The lambda at the end of the instantiation turns name into the gtest
// parameter suffix, so each name must be a unique identifier.
struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

// Start of the fallback block the rewriter inserts before a </head>. Tests search for this prefix
// to count and place the blocks rather than matching the whole script.
const std::string FALLBACK_PREFIX = "<!-- __oc_nonblocking_fallback__ -->\n<script>setTimeout(";
// Attributes appended to a link made non-blocking, placed just before its closing '>' (after the
// '/' of a self-closing tag, as the last case shows).
const std::string ADDED = R"( media="print" onload="this.media='all'" data-oc-nonblocking="1")";

class ExactRewrite : public ::testing::TestWithParam<Case> {};

// Only the html field is compared; made_nonblocking is checked in the standalone tests below.
TEST_P(ExactRewrite, GivesTheExpectedPage) { EXPECT_EQ(rewrite_html(GetParam().input).html, GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ExactRewrite,
    ::testing::Values(
        Case{"empty", "", ""},
        Case{
            "host_in_capitals",
            R"(<link rel="stylesheet" href="https://CDNJS.CloudFlare.COM/ajax/libs/highlight.js/11.9.0/styles/github.min.css">)",
            R"(<link rel="stylesheet" href="/oc/vendor/highlightjs/styles/github.min.css">)"},
        Case{"font_sheet_with_capital_family_becomes_local_and_stays_blocking",
             "<head><link rel=\"stylesheet\" href=\"https://fonts.googleapis.com/css2?family=Inter:wght@300;400;500;600"
             "&family=JetBrains+Mono:wght@400;500&display=swap\"></head>",
             R"(<head><link rel="stylesheet" href="/oc/vendor/fonts/fonts.css"></head>)"},
        Case{"every_cdn_entry",
             "https://fonts.googleapis.com/css2?family=inter:wght@400;500;600&display=swap "
             "https://cdnjs.cloudflare.com/ajax/libs/highlight.js/11.9.0/highlight.min.js "
             "https://cdnjs.cloudflare.com/ajax/libs/marked/11.1.1/marked.min.js "
             "https://cdnjs.cloudflare.com/ajax/libs/font-awesome/6.4.0/css/all.min.css "
             "https://cdn.jsdelivr.net/npm/katex@0.16.9/dist/katex.min.css "
             "https://cdn.jsdelivr.net/npm/katex@0.16.9/dist/katex.min.js "
             "https://cdn.jsdelivr.net/npm/katex@0.16.9/dist/contrib/auto-render.min.js "
             "https://cdn.jsdelivr.net/npm/easymde/dist/easymde.min.css "
             "https://cdn.jsdelivr.net/npm/easymde/dist/easymde.min.js "
             "https://cdn.jsdelivr.net/npm/easymde@2.18.0/dist/easymde.min.css "
             "https://cdn.jsdelivr.net/npm/easymde@2.18.0/dist/easymde.min.js",
             "/oc/vendor/fonts/fonts.css /oc/vendor/highlightjs/highlight.min.js /oc/vendor/marked/marked.min.js "
             "/oc/vendor/fontawesome/css/all.min.css /oc/vendor/katex/katex.min.css /oc/vendor/katex/katex.min.js "
             "/oc/vendor/katex/contrib/auto-render.min.js /oc/vendor/easymde/easymde.min.css "
             "/oc/vendor/easymde/easymde.min.js /oc/vendor/easymde/easymde.min.css /oc/vendor/easymde/easymde.min.js"},
        Case{"other_versions_untouched", "https://cdn.jsdelivr.net/npm/katex@0.16.8/dist/katex.min.js",
             "https://cdn.jsdelivr.net/npm/katex@0.16.8/dist/katex.min.js"},
        Case{"preconnect_to_font_file_host_removed_with_line_break",
             "<head>\n<link rel=\"preconnect\" href=\"https://fonts.gstatic.com\" crossorigin>\n<title>t</title>",
             "<head>\n<title>t</title>"},
        Case{"preconnect_single_quotes_and_capitals_removed",
             "<LINK REL='preconnect' HREF='https://fonts.googleapis.com'>  \t\n<p>", "<p>"},
        Case{"preconnect_to_other_host_stays", "<link rel=\"preconnect\" href=\"https://cdn.example.org\">\n<p>",
             "<link rel=\"preconnect\" href=\"https://cdn.example.org\">\n<p>"},
        Case{"preconnect_with_href_first_stays", "<link href=\"https://fonts.gstatic.com\" rel=\"preconnect\">\n",
             "<link href=\"https://fonts.gstatic.com\" rel=\"preconnect\">\n"},
        Case{
            "qualifying_link_with_media_unchanged",
            R"(<head><link rel="stylesheet" media="screen" href="https://fonts.googleapis.com/css2?family=Roboto"></head>)",
            R"(<head><link rel="stylesheet" media="screen" href="https://fonts.googleapis.com/css2?family=Roboto"></head>)"},
        Case{"stylesheet_on_other_host_unchanged",
             R"(<head><link rel="stylesheet" href="https://example.org/site.css"></head>)",
             R"(<head><link rel="stylesheet" href="https://example.org/site.css"></head>)"},
        Case{"href_before_rel_not_made_nonblocking",
             R"(<head><link href="https://fonts.googleapis.com/css2?family=Roboto" rel="stylesheet"></head>)",
             R"(<head><link href="https://fonts.googleapis.com/css2?family=Roboto" rel="stylesheet"></head>)"},
        Case{"no_head_no_script", R"(<link rel="stylesheet" href="https://fonts.googleapis.com/css2?family=Roboto">)",
             R"(<link rel="stylesheet" href="https://fonts.googleapis.com/css2?family=Roboto")" + ADDED + ">"},
        Case{"self_closing_keeps_slash", R"(<link rel="stylesheet" href="https://unpkg.example/easymde.min.css" />)",
             R"(<link rel="stylesheet" href="https://unpkg.example/easymde.min.css" /)" + ADDED + ">"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Roboto is not a bundled family, so its sheet stays remote and gets ADDED. A fallback block goes
// before every </head>, including the one inside <template>, which is why a second FALLBACK_PREFIX
// must follow the first.
TEST(HtmlRewrite, OtherFontFamilyBecomesNonBlockingWithFallbackBeforeEachHeadEnd) {
  const std::string page =
      "<html><head>\n<link rel=\"stylesheet\" href=\"https://fonts.googleapis.com/css2?family=Roboto&display=swap\">\n"
      "</head><body><template><head></head></template></body></html>";
  const auto [out, nonblocking] = rewrite_html(page);
  EXPECT_TRUE(nonblocking);
  // A stylesheet on an unrecognised host leaves made_nonblocking false.
  EXPECT_FALSE(rewrite_html(R"(<link rel="stylesheet" href="https://example.org/a.css">)").made_nonblocking);
  EXPECT_NE(out.find("family=Roboto&display=swap\"" + ADDED + ">"), std::string::npos) << out;
  const size_t first = out.find(FALLBACK_PREFIX);
  ASSERT_NE(first, std::string::npos) << out;
  // The block is inserted ahead of the first </head>, not after it.
  EXPECT_LT(first, out.find("</head>"));
  EXPECT_NE(out.find(FALLBACK_PREFIX, first + 1), std::string::npos) << "one script before every </head>";
  EXPECT_NE(out.find("2500"), std::string::npos);
}

// Idempotence matters here because one rewrite can create new matches: removing a hint can join
// the halves of a CDN address or of a '<link' tag, and a second pass must find nothing left to do.
TEST(HtmlRewrite, SecondRewriteChangesNothing) {
  const std::string pages[] = {
      "<html><head>\n<link rel=\"preconnect\" href=\"https://fonts.googleapis.com\">\n"
      "<link rel=\"stylesheet\" href=\"https://fonts.googleapis.com/css2?family=Roboto\">\n"
      "<link rel='stylesheet' href='https://cdn.jsdelivr.net/npm/easymde@2.18.0/dist/easymde.min.css'>\n</head></html>",
      // A removed hint glued between two halves of an address or tag.
      "x https://cdnjs.cloud<link rel=\"preconnect\" "
      "href=\"https://fonts.gstatic.com\">flare.com/ajax/libs/marked/11.1.1/"
      "marked.min.js <<link rel='preconnect' href='https://fonts.gstatic.com'>link rel='preconnect' "
      "href='https://fonts.googleapis.com'>",
      // Found by fuzzing: a link tag inside another's attribute text; a quote
      // that the added attributes would close.
      "<link "
      "=\"<LINK\frel=\"preconnect\"href=\"http://fonts.gstatic.com\">\"rel=\"preconnect\"href=\"http://"
      "fonts.gstatic.com\">",
      "<link rel=\"preconnect\"rel='stylesheet'href='http://fonts.googleapis.com/href=\"http://\">",
  };
  for (const std::string& page : pages) {
    const std::string once = rewrite_html(page).html;
    EXPECT_EQ(rewrite_html(once).html, once) << page;
  }
  // Removing the inner hint joins "cdnjs.cloud" and "flare.com/..." into the marked address, which
  // is then mapped. The "<<link ...>link ...>" pair collapses into one more hint that is also
  // removed, leaving only the trailing space.
  EXPECT_EQ(rewrite_html(pages[1]).html, "x /oc/vendor/marked/marked.min.js ");
}

// Depth 1 is "<li<link H nk H": removing the inner "<link H" leaves "<link H", which is removed in
// turn, giving "". Each extra level wraps one more such layer.
TEST(HtmlRewrite, HintsNestedInEachOtherCostABoundedNumberOfPasses) {
  const std::string hint = R"(rel="preconnect" href="https://fonts.gstatic.com">)";
  // Each removal glues "<li" to "nk ..." and so forms the next hint around it.
  auto nested = [&](size_t depth) {
    std::string page;
    for (size_t i = 0; i < depth; ++i) page += "<li";
    page += "<link " + hint;
    for (size_t i = 0; i < depth; ++i) page += "nk " + hint;
    return page;
  };
  struct Case {
    size_t depth;
    const char* expected;  // nullptr: only that no hint is left
  };
  for (const Case& c : {Case{0, ""}, Case{2, ""}, Case{8000, nullptr}}) {
    const std::string page = nested(c.depth);
    // rewrite_html_counted returns the rewrite result together with the number of passes it used.
    const auto [once, passes] = detail::rewrite_html_counted(page);
    // At depth 8000, undoing one layer per pass would need thousands of passes. The bound of four
    // therefore requires many layers to be resolved within a single pass.
    EXPECT_LE(passes, 4) << c.depth;
    if (c.expected) {
      EXPECT_EQ(once.html, c.expected) << c.depth;
    }
    EXPECT_EQ(once.html.find("<link"), std::string::npos) << c.depth;
    // Removal only shortens the page, so the output is never longer than the input.
    EXPECT_LE(once.html.size(), page.size()) << c.depth;
    EXPECT_EQ(rewrite_html(once.html).html, once.html) << c.depth;
  }
}

// The link on an unrecognised host must print nothing, and the font link exactly one line.
TEST(HtmlRewrite, LogsOnlyWhenStylesBecameNonBlocking) {
  ::testing::internal::CaptureStdout();
  detail::rewrite_html_for_local_proxy(R"(<link rel="stylesheet" href="https://example.org/a.css">)");
  detail::rewrite_html_for_local_proxy(
      R"(<link rel="stylesheet" href="https://fonts.googleapis.com/css2?family=Roboto">)");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[OvranaProxy] html rewrite enabled non-blocking styles for external CSS\n");
}

}  // namespace
}  // namespace ovrana::server
