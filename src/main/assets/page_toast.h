#pragma once
// Toasts in the main window's page: the short notices of the asset update check
// and the message start-up leaves for the first runtime page.
#include "desktop/window_host/window_host.h"

#include <string>

namespace ovrana::asset_update {

// Shows `message` in the window's top-level document, through the page's own
// `showToast` when it defines one. An empty message does nothing; a page that
// cannot take it (no body yet, gone) drops it silently.
void show_toast_in_page(window_host::Window& win, const std::string& message);

// Takes the pending toast and shows it; nothing when none waits.
void show_pending_toast(window_host::Window& win);

}  // namespace ovrana::asset_update
