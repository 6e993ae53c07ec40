#pragma once
// The asset update check: asks each resource's server for its current metadata,
// compares it with the manifest of the last check, replaces the manifest and
// says in one message what is new. It only reports; nothing is downloaded or
// replaced.
#include "desktop/window_host/window_host.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ovrana::asset_update {

// Checks `asset_urls` (trimmed, blanks and repeats dropped) one after another
// through one HTTP session and writes the new manifest. The message for the
// user: the manifest was created (with the number of URLs checked, failed ones
// included), or resources were added or changed; empty when there is nothing to
// say or no URL to check (then no manifest is written).
std::string check_asset_updates(const std::filesystem::path& app_root, const std::string& host,
                                const std::string& page_url, const std::vector<std::string>& asset_urls);

// Runs the check on a counted daemon thread; a message becomes the pending toast
// and is shown in the window's page at once.
void check_asset_updates_async(const std::shared_ptr<window_host::Window>& win, const std::filesystem::path& app_root,
                               const std::string& host, const std::string& page_url,
                               const std::vector<std::string>& asset_urls);

}  // namespace ovrana::asset_update
