#pragma once
// The page texts as the windows get them: the bootstrap shell page (main window
// and notes variant), the early page script and the in-page title bar script,
// with their placeholders filled.
#include <string>
#include <vector>

namespace ovrana::filled_pages {

// The bootstrap shell page with the window mode filled; made once at start, the
// main page and the notes variant both derive from it.
std::string mode_filled_bootstrap_page(const std::string& window_mode);
// The main window's bootstrap page: the frame's entry URL and the login-loop
// escape switch filled.
std::string main_bootstrap_page(const std::string& mode_filled_page, const std::string& entry_url,
                                bool auto_escape_iframe_login_loop);
// The notes window's variant: its own title and window methods, an escape that
// never fires; the entry URL stays a placeholder until the notes window opens.
std::string notes_bootstrap_variant(const std::string& mode_filled_page);
// The notes variant with the notes companion address filled.
std::string notes_bootstrap_page(const std::string& notes_variant, const std::string& notes_url);

// The early page script with the agent token and the auth trace switch filled.
// The agent cookie is written only into pages of `agent_cookie_hosts` (the
// runtime host and the service's host): the token must not reach other sites.
std::string early_page_script(const std::string& agent_token, bool auth_trace,
                              const std::vector<std::string>& agent_cookie_hosts);

// The in-page title bar script with the two veil texts and the iframe shell switch.
std::string titlebar_script(const std::string& bootstrap_text, const std::string& login_text,
                            bool iframe_shell_enabled);

// The page patch script; it has no placeholders.
std::string page_patch_script();

}  // namespace ovrana::filled_pages
