#pragma once
// The toast and asset steps of the main window's loaded handler on a runtime page.
#include "desktop/window_host/window_host.h"

#include <filesystem>
#include <memory>
#include <string>

namespace ovrana::asset_update {

// Collects the page's resource URLs within the caller and, when there are any,
// starts the check on a background thread; true when it was started.
bool start_asset_check(const std::shared_ptr<window_host::Window>& win, const std::filesystem::path& app_root,
                       const std::string& runtime_host, const std::string& href);

// Shows the pending toast, then, at the first runtime page of the process only,
// starts the asset update check of that page (none when it lists no resources).
void on_runtime_page_loaded(const std::shared_ptr<window_host::Window>& win, const std::filesystem::path& app_root,
                            const std::string& runtime_host, const std::string& href);

}  // namespace ovrana::asset_update
