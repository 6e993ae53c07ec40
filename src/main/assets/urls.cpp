/*
 * Runs a script in the window's page to get its resource list and keeps each trimmed, non-empty
 * entry. A script that throws or returns anything but an array gives an empty list.
 */
#include "main/assets/urls.h"

#include "core/settings_parse.h"
#include "main/background_steps.h"
#include "main/pages/page_texts.h"

namespace ovrana::asset_update {

std::vector<std::string> collect_asset_urls(window_host::Window& win) {
  Json listed;
  std::vector<std::string> urls;
  if (!background_steps::guarded([&] { listed = win.evaluate_js(std::string(pages::kAssetUrlsJs)); }) ||
      !listed.is_array())
    return urls;
  for (const Json& entry : listed) {
    std::string url = settings::to_trimmed_text(entry);
    if (!url.empty()) urls.push_back(std::move(url));
  }
  return urls;
}

}  // namespace ovrana::asset_update
