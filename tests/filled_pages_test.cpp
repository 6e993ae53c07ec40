/*
 * Tests the filled_pages helpers that put values into the page texts from page_texts. The first
 * test checks that each raw page holds each of its filler's placeholders exactly once, and that a
 * page with no expected placeholders holds nothing shaped like one. The other tests call the
 * filled_pages functions and search the output for the literal JavaScript or HTML lines they
 * should produce, including how embedded quotes are escaped. The notes test shows the order the
 * helpers need: fill the mode first, derive the main or notes variant from that result, and fill
 * the entry URL last.
 */
#include "main/pages/filled_pages.h"
#include "main/pages/page_texts.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace ovrana;

size_t count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  // Counts matches that do not overlap, because each search resumes after the end of the previous
  // match. For example, "aaaa" with the needle "aa" counts 2.
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// Any leftover of the form __OC_ followed by capitals or underscores and then __ counts as an
// unfilled placeholder, whatever page it comes from.
bool has_placeholder(const std::string& text) { return std::regex_search(text, std::regex("__OC_[A-Z_]+__")); }

TEST(FilledPages, EveryPageCarriesThePlaceholdersItsFillerReplaces) {
  const struct {
    const char* name;
    std::string_view text;
    std::vector<std::string> placeholders;
  } pages_and_placeholders[] = {
      {"bootstrap_shell.html",
       pages::kBootstrapShellHtml,
       {"__OC_WINDOW_MODE__", "__OC_ENTRY_URL__", "__OC_AUTO_ESCAPE_IFRAME_LOGIN_LOOP__"}},
      {"early_page.js", pages::kEarlyPageJs, {"__OC_AGENT_TOKEN__", "__OC_AUTH_TRACE__", "__OC_AGENT_COOKIE_HOSTS__"}},
      {"titlebar.js", pages::kTitlebarJs, {"__OC_MSG_BOOTSTRAP__", "__OC_MSG_LOGIN__", "__OC_IFRAME_SHELL_ENABLED__"}},
      {"injection_attempt.js", pages::kInjectionAttemptJs, {"__OC_INJECTED_SCRIPT__", "__OC_MARKER_ID__"}},
      {"page_patch.js", pages::kPagePatchJs, {}},
  };
  for (const auto& page : pages_and_placeholders) {
    const std::string text(page.text);
    ASSERT_FALSE(text.empty()) << page.name;
    // Exactly one occurrence is required, so a single replacement by the filler leaves no copy of
    // the placeholder behind.
    for (const auto& placeholder : page.placeholders)
      EXPECT_EQ(count(text, placeholder), 1u) << page.name << placeholder;
    // Only pages listed with no placeholders, here page_patch.js, are checked for the absence of
    // every placeholder shape.
    if (page.placeholders.empty()) {
      EXPECT_FALSE(has_placeholder(text)) << page.name;
    }
  }
}

TEST(FilledPages, MainPageIsFilledCompletely) {
  const std::string mode_filled = filled_pages::mode_filled_bootstrap_page("frameless");
  // The mode is written into the page as a double-quoted JavaScript string.
  EXPECT_NE(mode_filled.find("var WINDOW_MODE = \"frameless\";"), std::string::npos);
  // The URL's double quotes must come out as \" inside the JavaScript string literal, while the
  // non-ASCII text passes through as it is. The final true fills the auto-escape switch.
  const std::string page = filled_pages::main_bootstrap_page(
      mode_filled, "http://127.0.0.1:27700/chat?q=\"引号\"&oc_iframe_content=1", true);
  EXPECT_FALSE(has_placeholder(page));
  EXPECT_NE(page.find("var ENTRY_URL = \"http://127.0.0.1:27700/chat?q=\\\"引号\\\"&oc_iframe_content=1\";"),
            std::string::npos);
  EXPECT_NE(page.find("var AUTO_ESCAPE = true;"), std::string::npos);
}

TEST(FilledPages, NotesVariantIsTheMainPageWithExactlyItsOwnNamesTitleAndNoEscape) {
  const std::string mode_filled = filled_pages::mode_filled_bootstrap_page("custom");
  const std::string variant = filled_pages::notes_bootstrap_variant(mode_filled);
  // The title, and each window method's quoted name: the notes window's own method.
  std::vector<std::pair<std::string, std::string>> renamed{
      {"<title>OvranaCode</title>", "<title>Ovrana Notes</title>"}};
  for (const std::string method :
       {"start_window_resize", "start_window_drag", "minimize_window", "maximize_window", "close_window"}) {
    // The notes name inserts "notes_" just before "window". For example, "start_window_resize" has
    // window_at 6 and becomes 'start_notes_window_resize', and "minimize_window" becomes
    // 'minimize_notes_window'.
    const size_t window_at = method.find("window");
    renamed.emplace_back("'" + method + "'",
                         "'" + method.substr(0, window_at) + "notes_" + method.substr(window_at) + "'");
  }
  pages::Substitutions back;
  for (const auto& [main_name, notes_name] : renamed) {
    // Each main name must occur in the source page, or the rename would be checked against
    // nothing.
    EXPECT_GT(count(mode_filled, main_name), 0u) << main_name;
    EXPECT_EQ(count(variant, main_name), 0u) << main_name;
    // The counts must match, so every occurrence is renamed one for one and none is dropped or
    // duplicated.
    EXPECT_EQ(count(variant, notes_name), count(mode_filled, main_name)) << notes_name;
    // Collects the reverse pairs, so the variant can be turned back into the main page and
    // compared whole.
    back.emplace_back(notes_name, main_name);
  }
  // Calls that are not window methods keep their names in the notes variant.
  EXPECT_GT(count(variant, "'log_auth_trace'"), 0u);
  EXPECT_GT(count(variant, "'escape_iframe_login_loop'"), 0u);
  EXPECT_NE(variant.find("var AUTO_ESCAPE = false;"), std::string::npos);
  // The entry URL placeholder is the one left unfilled in the variant, for notes_bootstrap_page to
  // fill.
  EXPECT_EQ(count(variant, "__OC_ENTRY_URL__"), 1u) << "filled when the notes window opens";
  // Renaming back gives the main page with the escape off: nothing else differs.
  EXPECT_EQ(pages::fill_placeholders(variant, back),
            pages::fill_placeholders(mode_filled, {{"__OC_AUTO_ESCAPE_IFRAME_LOGIN_LOOP__", "false"}}));

  // Fills only the entry URL, after which no placeholder of any kind may remain.
  const std::string notes_page = filled_pages::notes_bootstrap_page(variant, "http://127.0.0.1:27700/notes?n=1");
  EXPECT_FALSE(has_placeholder(notes_page));
  EXPECT_NE(notes_page.find("var ENTRY_URL = \"http://127.0.0.1:27700/notes?n=1\";"), std::string::npos);
}

TEST(FilledPages, EarlyScriptGetsTokenSwitchAndOnlyTheNamedCookieHosts) {
  // The host list is trimmed and lower-cased and its empty entry is dropped, so three inputs yield
  // a two-element array written without spaces.
  const std::string script = filled_pages::early_page_script("ab12", false, {" 127.0.0.1 ", "App.Ovrana.Example", ""});
  EXPECT_FALSE(has_placeholder(script));
  EXPECT_NE(script.find("var AGENT_TOKEN = \"ab12\";"), std::string::npos);
  EXPECT_NE(script.find("var TRACE_ON = false;"), std::string::npos);
  EXPECT_NE(script.find("try { return [\"127.0.0.1\",\"app.ovrana.example\"]; }"), std::string::npos);
  // An empty token and an empty host list still produce valid JavaScript: an empty string and [].
  const std::string no_token = filled_pages::early_page_script("", true, {});
  EXPECT_NE(no_token.find("var AGENT_TOKEN = \"\";"), std::string::npos);
  EXPECT_NE(no_token.find("try { return []; }"), std::string::npos);
}

TEST(FilledPages, TitlebarScriptGetsVeilTextsAndShellSwitch) {
  // The Chinese text is kept as it is, and only the inner double quotes of the login message are
  // escaped.
  const std::string script = filled_pages::titlebar_script("加载中", "正在\"登陆\"", true);
  EXPECT_FALSE(has_placeholder(script));
  EXPECT_NE(script.find("var MSG_BOOTSTRAP = \"加载中\";"), std::string::npos);
  EXPECT_NE(script.find("var MSG_LOGIN = \"正在\\\"登陆\\\"\";"), std::string::npos);
  EXPECT_NE(script.find("var IFRAME_SHELL_ENABLED = true;"), std::string::npos);
}

}  // namespace
