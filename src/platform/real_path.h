#pragma once
// Canonical paths for paths that may not exist yet.
#include <filesystem>
#include <optional>

namespace ovrana::real_path {

// `path` made absolute (relative to the working folder), with every symbolic
// link resolved (a dangling one too), "." and ".." applied after resolution;
// components that do not exist are kept by name. nullopt when links loop or
// the working folder cannot be read.
std::optional<std::filesystem::path> resolve(const std::filesystem::path& path);

}  // namespace ovrana::real_path
