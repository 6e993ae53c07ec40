/*
 * Runs the asset update check. The given URLs are cleaned of blanks and repeats, each one is asked
 * for its current headers through one shared HTTP session, and the answers are compared with the
 * previous manifest before a new manifest replaces it. The async variant runs the same check on a
 * daemon thread. A non-empty message becomes the pending toast and is also shown in the page right
 * away.
 */
#include "main/assets/check.h"

#include "core/app_state.h"
#include "core/settings_parse.h"
#include "main/assets/manifest.h"
#include "main/assets/meta.h"
#include "main/assets/page_toast.h"
#include "platform/ascii_text.h"
#include "platform/daemon_steps.h"

#include <ctime>
#include <set>
#include <tuple>

namespace ovrana::asset_update {

namespace {

// Keeps first-seen order; trimming happens before the set lookup, so " a" and "a" count as one
// URL.
std::vector<std::string> distinct_urls(const std::vector<std::string>& asset_urls) {
  std::vector<std::string> urls;
  std::set<std::string> seen;
  for (const std::string& given : asset_urls) {
    std::string url = ascii_text::trim(given);
    if (!url.empty() && seen.insert(url).second) urls.push_back(std::move(url));
  }
  return urls;
}

// Two entries are the same resource only when etag, last_modified and content_length all match as
// text; status_code and checked_at are not compared.
bool same_resource(const Json& old_entry, const Json& new_entry) {
  for (const char* key : {"etag", "last_modified", "content_length"}) {
    // A key missing on either side reads as the same default, so a key missing on both sides still
    // matches.
    const Json missing = "";
    if (settings::to_text(old_entry.value(key, missing)) != settings::to_text(new_entry.value(key, missing))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string check_asset_updates(const std::filesystem::path& app_root, const std::string& host,
                                const std::string& page_url, const std::vector<std::string>& asset_urls) {
  const std::vector<std::string> urls = distinct_urls(asset_urls);
  if (urls.empty()) return {};
  // load_asset_manifest always puts an object under assets, so at() finds it.
  const Json old_assets = load_asset_manifest(app_root).at("assets");

  http_client::Session session;
  Json assets = Json::object();
  int checked = 0;
  int added = 0;
  int changed = 0;
  for (const std::string& url : urls) {
    ++checked;
    auto fetched = fetch_asset_meta(session, url);
    // A failed fetch or an empty entry is counted as checked but left out of the new manifest, so
    // if the URL answers on a later check it counts as added.
    if (!fetched || fetched.value->empty()) continue;
    Json& entry = *fetched.value;
    const auto old_entry = old_assets.find(url);
    // A URL absent from the old manifest, or whose old entry is not an object, counts as added.
    if (old_entry == old_assets.end() || !old_entry->is_object()) {
      ++added;
    } else if (!same_resource(*old_entry, entry)) {
      ++changed;
    }
    assets[url] = std::move(entry);
  }

  // A manifest that cannot be written is not reported: the next check compares against the older file.
  std::ignore = save_asset_manifest(app_root, Json{{"updated_at", static_cast<long long>(std::time(nullptr))},
                                                   {"host", host},
                                                   {"page_url", page_url},
                                                   {"assets", assets}});
  // With no old assets, the count is reported even if every fetch failed. For example, 5 URLs with
  // 2 failures give 5 items, because checked includes failures.
  if (old_assets.empty()) return "OvranaCode 资源清单已建立（" + std::to_string(checked) + " 项）";
  if (added > 0 || changed > 0) {
    return "检测到资源更新：新增 " + std::to_string(added) + " 项，变更 " + std::to_string(changed) + " 项";
  }
  return {};
}

void check_asset_updates_async(const std::shared_ptr<window_host::Window>& win, const std::filesystem::path& app_root,
                               const std::string& host, const std::string& page_url,
                               const std::vector<std::string>& asset_urls) {
  // The window is captured weakly, so the check never keeps a closed window alive; the paths,
  // strings and URL list are copied into the thread.
  daemon_steps::start([weak = std::weak_ptr<window_host::Window>(win), app_root, host, page_url, asset_urls] {
    const std::string message = check_asset_updates(app_root, host, page_url, asset_urls);
    if (message.empty()) return;
    // The message is stored as pending whether or not the window still exists; it is then shown at
    // once only if the window is still alive.
    app_state::detail::set_pending_toast(message);
    if (const auto window = weak.lock()) show_toast_in_page(*window, message);
  });
}

}  // namespace ovrana::asset_update
