#pragma once
// The HTML pages of the reference service's chat application.
#include <string>
#include <string_view>

namespace ovrana::devservice::pages {

// The login form; with a `saved_user` it is filled in and sent at once.
std::string login_page(std::string_view error, std::string_view saved_user = {});
// The chat page: CDN links of the kinds a real service page carries, font
// preconnect hints, chat signals, a model chip list and the notes panel.
std::string chat_page(std::string_view user);
// The chat page as the notes companion window asks for it: the notes panel alone.
std::string notes_companion_page();
// A page of about `size` bytes with the same CDN links (for the rewrite and benchmarks).
std::string sized_page(size_t size);

}  // namespace ovrana::devservice::pages
