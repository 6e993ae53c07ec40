#pragma once
// The static resources a page uses, as its own document lists them.
#include "desktop/window_host/window_host.h"

#include <string>
#include <vector>

namespace ovrana::asset_update {

// The absolute addresses of the scripts, style sheets, fonts and images of the
// window's top-level document, trimmed, blanks left out; empty when the page
// cannot be asked or answers with anything but a list.
std::vector<std::string> collect_asset_urls(window_host::Window& win);

}  // namespace ovrana::asset_update
