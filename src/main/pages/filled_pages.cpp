/*
 * Builds the page texts each window gets by filling the placeholders of the stored shell page,
 * early script and title bar script. The shell page is filled in stages. The window mode is filled
 * once; after that come either the main window's entry URL and escape switch, or the notes
 * differences. The notes variant keeps its entry URL placeholder until a notes window opens.
 * Strings go in as JSON string literals and switches as script booleans.
 */
#include "main/pages/filled_pages.h"

#include "main/pages/page_texts.h"
#include "platform/ascii_text.h"
#include "platform/json.h"

namespace ovrana::filled_pages {

namespace {

// The notes variant fills kAutoEscape with false, so only the main page's value comes from the
// caller.
constexpr const char* kEntryUrl = "__OC_ENTRY_URL__";
constexpr const char* kAutoEscape = "__OC_AUTO_ESCAPE_IFRAME_LOGIN_LOOP__";

// Main page → notes variant; the trace and escape methods keep their names.
const pages::Substitutions& notes_differences() {
  // Never destroyed: a daemon thread may still make a notes page while the process exits.
  static const auto* const differences = new pages::Substitutions{
      {"<title>OvranaCode</title>", "<title>Ovrana Notes</title>"},
      {"'start_window_resize'", "'start_notes_window_resize'"},
      {"'start_window_drag'", "'start_notes_window_drag'"},
      {"'minimize_window'", "'minimize_notes_window'"},
      {"'maximize_window'", "'maximize_notes_window'"},
      {"'close_window'", "'close_notes_window'"},
      {kAutoEscape, "false"},
  };
  // The listed pairs apply in order over the whole page. The method names are matched with their
  // quotes, so 'close_window' becomes 'close_notes_window' while a bare close_window elsewhere is
  // left as it is.
  return *differences;
}

}  // namespace

std::string mode_filled_bootstrap_page(const std::string& window_mode) {
  return pages::fill_placeholders(pages::kBootstrapShellHtml, {{"__OC_WINDOW_MODE__", window_mode}});
}

std::string main_bootstrap_page(const std::string& mode_filled_page, const std::string& entry_url,
                                bool auto_escape_iframe_login_loop) {
  // The URL goes in as a JSON string literal, so quotes and backslashes in it arrive escaped.
  return pages::fill_placeholders(mode_filled_page, {{kEntryUrl, pages::json_string_literal(entry_url)},
                                                     {kAutoEscape, pages::js_bool(auto_escape_iframe_login_loop)}});
}

std::string notes_bootstrap_variant(const std::string& mode_filled_page) {
  return pages::fill_placeholders(mode_filled_page, notes_differences());
}

// Fills only the entry URL, on the variant made once from the mode-filled page.
std::string notes_bootstrap_page(const std::string& notes_variant, const std::string& notes_url) {
  return pages::fill_placeholders(notes_variant, {{kEntryUrl, pages::json_string_literal(notes_url)}});
}

std::string early_page_script(const std::string& agent_token, bool auth_trace,
                              const std::vector<std::string>& agent_cookie_hosts) {
  Json hosts = Json::array();
  for (const auto& host : agent_cookie_hosts) {
    // Hosts are trimmed and lower-cased, and blank ones are dropped. For example, " Runtime.Local
    // " becomes "runtime.local". The list goes in as compact ASCII JSON.
    const std::string name = ascii_text::to_lower(ascii_text::trim(host));
    if (!name.empty()) hosts.push_back(name);
  }
  return pages::fill_placeholders(pages::kEarlyPageJs,
                                  {{"__OC_AGENT_TOKEN__", pages::json_string_literal(agent_token)},
                                   {"__OC_AUTH_TRACE__", pages::js_bool(auth_trace)},
                                   {"__OC_AGENT_COOKIE_HOSTS__", json_text::compact_ascii(hosts)}});
}

std::string titlebar_script(const std::string& bootstrap_text, const std::string& login_text,
                            bool iframe_shell_enabled) {
  return pages::fill_placeholders(pages::kTitlebarJs,
                                  {{"__OC_MSG_BOOTSTRAP__", pages::json_string_literal(bootstrap_text)},
                                   {"__OC_MSG_LOGIN__", pages::json_string_literal(login_text)},
                                   {"__OC_IFRAME_SHELL_ENABLED__", pages::js_bool(iframe_shell_enabled)}});
}

// A copy of the stored text, with nothing filled.
std::string page_patch_script() { return std::string(pages::kPagePatchJs); }

}  // namespace ovrana::filled_pages
