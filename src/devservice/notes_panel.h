#pragma once
// The notes panel of the reference service's chat application: a side panel on
// the chat page, and the whole page in the notes companion window. Its page
// functions `showToast` and `__ovranaJumpToNoteAnchor` are the ones a client calls.
#include <string_view>

namespace ovrana::devservice::pages {

// Style, panel markup and script, to place into a page body. The page's body
// class `notes-companion-mode` makes the panel fill the window.
std::string_view notes_panel();

}  // namespace ovrana::devservice::pages
