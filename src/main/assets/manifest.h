#pragma once
// The asset manifest `asset_manifest.json` in the app root: what the last asset
// update check saw of each resource.
#include "platform/json.h"
#include "platform/result.h"

#include <filesystem>

namespace ovrana::asset_update {

inline constexpr const char* kManifestFileName = "asset_manifest.json";

// The manifest of `app_root`, with `updated_at` and `assets` always present: a
// missing, unreadable or malformed file, or one that is not an object, reads as
// `updated_at` 0 and no assets; an `assets` that is not an object as no assets.
Json load_asset_manifest(const std::filesystem::path& app_root);

// Replaces the file whole (2-space indent, non-ASCII as is); a value that is not
// an object is saved as an empty one.
[[nodiscard]] Status save_asset_manifest(const std::filesystem::path& app_root, const Json& data);

}  // namespace ovrana::asset_update
