#pragma once
// What the notes side asks of the main window's application page: a snapshot
// of its notes panel, and the jump to a note's source.
#include "desktop/window_host/window_host.h"

namespace ovrana::notes_main_page {

// `success`, `html` and either `href`, `title`, `ts` or `message`.
Json get_notes_snapshot(window_host::Window* main);

// The jump request made of a page's payload: `anchor` (a map or null) and `sourceTitle`.
Json jump_request(const Json& payload);
// Asks the main page to jump; on success the main window comes to the front.
Json jump_note_source_external(window_host::Window* main, const Json& payload);

}  // namespace ovrana::notes_main_page
