/*
 * Decides whether a path lies in a folder listed in the allowed_dirs setting. Both the path and
 * each listed folder are resolved to canonical form and then compared component by component.
 */
#include "tools/allowed_dirs.h"

#include "platform/real_path.h"

namespace ovrana::tools::allowed_dirs {

namespace {

// Both paths canonical, so their components compare as names.
bool contains(const std::filesystem::path& folder, const std::filesystem::path& target) {
  // A target with fewer components than the folder runs out first and fails; a target equal to the
  // folder passes.
  auto t = target.begin();
  for (const auto& component : folder) {
    if (t == target.end() || *t != component) return false;
    ++t;
  }
  return true;
}

bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

std::optional<AllowedPath> allowed_target(const std::string& path, const Json& allowed_dirs) {
  if (!allowed_dirs.is_array() || allowed_dirs.empty() || has_nul(path)) return std::nullopt;
  // The target is resolved once; a path that cannot be resolved is refused.
  const auto target = real_path::resolve(path);
  if (!target) return std::nullopt;
  for (const Json& entry : allowed_dirs) {
    if (!entry.is_string() || has_nul(entry.get_ref<const std::string&>())) continue;
    const auto folder = real_path::resolve(entry.get<std::string>());
    // The first listed folder that holds the target wins, and its canonical form is returned with
    // the target.
    if (folder && contains(*folder, *target)) return AllowedPath{*folder, *target};
  }
  return std::nullopt;
}

}  // namespace ovrana::tools::allowed_dirs
