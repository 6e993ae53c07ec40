/*
 * Reads and writes the asset manifest in the app root. Reading is forgiving and always returns an
 * object with updated_at and assets. Writing replaces the whole file through atomic_file::replace.
 */
#include "main/assets/manifest.h"

#include "platform/atomic_file.h"
#include "platform/log.h"
#include "platform/regular_file.h"

namespace ovrana::asset_update {

namespace {
// A manifest lists a few hundred files.
constexpr size_t kMaxManifestBytes = 16u << 20;
}  // namespace

Json load_asset_manifest(const std::filesystem::path& app_root) {
  Json manifest = Json::object();
  const auto path = app_root / kManifestFileName;
  if (const Result<std::string> text = regular_file::read(path, kMaxManifestBytes)) {
    if (auto parsed = json_text::parse(*text.value); parsed && parsed->is_object()) manifest = std::move(*parsed);
  } else if (!text.error.empty()) {
    log::line("[Config] ignoring " + path.string() + " because " + text.error + "; the check starts afresh");
  }
  // Defaults are filled in one key at a time, so a parsed object keeps its other keys, while an
  // assets value of the wrong type is replaced.
  if (!manifest.contains("updated_at")) manifest["updated_at"] = 0;
  if (!manifest.contains("assets") || !manifest["assets"].is_object()) manifest["assets"] = Json::object();
  return manifest;
}

Status save_asset_manifest(const std::filesystem::path& app_root, const Json& data) {
  const Json& saved = data.is_object() ? data : Json::object();
  return atomic_file::replace(app_root / kManifestFileName, json_text::pretty_utf8(saved), std::nullopt);
}

}  // namespace ovrana::asset_update
