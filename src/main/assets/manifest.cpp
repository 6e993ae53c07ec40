#include "main/assets/manifest.h"

#include "platform/atomic_file.h"

#include <fstream>
#include <sstream>

namespace ovrana::asset_update {

Json load_asset_manifest(const std::filesystem::path& app_root) {
  Json manifest = Json::object();
  std::ifstream in(app_root / kManifestFileName, std::ios::binary);
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    if (auto parsed = json_text::parse(text.str()); parsed && parsed->is_object()) manifest = std::move(*parsed);
  }
  if (!manifest.contains("updated_at")) manifest["updated_at"] = 0;
  if (!manifest.contains("assets") || !manifest["assets"].is_object()) manifest["assets"] = Json::object();
  return manifest;
}

Status save_asset_manifest(const std::filesystem::path& app_root, const Json& data) {
  const Json& saved = data.is_object() ? data : Json::object();
  return atomic_file::replace(app_root / kManifestFileName, json_text::pretty_utf8(saved), std::nullopt);
}

}  // namespace ovrana::asset_update
