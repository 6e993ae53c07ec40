#pragma once
// The notes window's first look: the style sheets of the main window's
// application page, taken when a notes window opens, and the script that puts
// them into every notes document before it paints.
#include "desktop/window_host/window_host.h"

#include <string>
#include <vector>

namespace ovrana::notes_prefill {

struct Bundle {
  std::vector<std::string> styles;  // style sheet texts
  std::vector<std::string> links;   // absolute style sheet URLs of the main page's origin
};

// The script evaluated in the main window's top-level document.
std::string bundle_script();
// The bundle of the main window's page; empty lists without a main window, on
// any error, or for an answer that is no such record. Blank entries are dropped;
// at most 16 of each are kept, style texts cut to 60000 characters, and links of
// another origin than the main window's page dropped.
Bundle extract_notes_bundle_from_main_for_prefill(window_host::Window* main);

// The document-start script applying the bundle three times: at once, after 0 ms and after 80 ms.
std::string build_notes_prefill_startup_js(const Bundle& bundle);

// A document-start script that does nothing, for when the bundle could not be built.
inline constexpr const char* kNoopScript = ";";

}  // namespace ovrana::notes_prefill
