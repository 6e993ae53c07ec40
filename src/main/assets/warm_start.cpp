/*
 * Handles a runtime page load. Any waiting toast is shown first. Then, once per process, the
 * page's resource URLs are collected on the caller's thread and the check is handed to a
 * background thread.
 */
#include "main/assets/warm_start.h"

#include "core/app_state.h"
#include "main/assets/check.h"
#include "main/assets/page_toast.h"
#include "main/assets/urls.h"

namespace ovrana::asset_update {

bool start_asset_check(const std::shared_ptr<window_host::Window>& win, const std::filesystem::path& app_root,
                       const std::string& runtime_host, const std::string& href) {
  // URLs are gathered before the thread starts, so the thread works only on copies; an empty list
  // starts nothing and returns false.
  const std::vector<std::string> urls = collect_asset_urls(*win);
  if (urls.empty()) return false;
  check_asset_updates_async(win, app_root, runtime_host, href, urls);
  return true;
}

void on_runtime_page_loaded(const std::shared_ptr<window_host::Window>& win, const std::filesystem::path& app_root,
                            const std::string& runtime_host, const std::string& href) {
  show_pending_toast(*win);
  // Once per process: a first runtime page without resources means no check at all.
  if (app_state::ASSET_WARM_STARTED.try_set()) start_asset_check(win, app_root, runtime_host, href);
}

}  // namespace ovrana::asset_update
