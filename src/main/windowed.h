#pragma once
// The windowed client: the entry routine from the window parameters to the end
// of the event loop, on top of the shared start-up.
#include "core/config.h"

#include <string>

namespace ovrana::windowed {

// The page texts with their placeholders filled at start.
struct FilledPages {
  std::string bootstrap_shell;  // mode, entry URL and login-loop switch filled
  std::string early_page;       // token and auth trace filled
  std::string titlebar;         // veil texts and iframe shell switch filled
  std::string page_patch;       // no placeholders
};
// Set once by run() before the event loop starts.
const FilledPages& filled_pages();

// Opens the display before anything else happens, or ends the process with code 1
// and one line saying why (no settings read, no port bound).
void open_display_or_exit();

// Runs the entry routine with a window; ends the process when the loop returns.
[[noreturn]] void run(config::Config& cfg);

}  // namespace ovrana::windowed
