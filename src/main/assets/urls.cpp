#include "main/assets/urls.h"

#include "core/settings_parse.h"
#include "main/pages/page_texts.h"

namespace ovrana::asset_update {

std::vector<std::string> _collect_asset_urls(window_host::Window& win) {
  Json listed;
  try {
    listed = win.evaluate_js(std::string(pages::kAssetUrlsJs));
  } catch (const std::exception&) {
    return {};
  }
  std::vector<std::string> urls;
  if (!listed.is_array()) return urls;
  for (const Json& entry : listed) {
    std::string url = settings::to_trimmed_text(entry);
    if (!url.empty()) urls.push_back(std::move(url));
  }
  return urls;
}

}  // namespace ovrana::asset_update
