#pragma once
// The folders the file tools may work in (setting `allowed_dirs`).
#include "platform/json.h"

#include <filesystem>
#include <optional>
#include <string>

namespace ovrana::tools::allowed_dirs {

struct AllowedPath {
  std::filesystem::path folder;  // the listed folder that holds it, canonical
  std::filesystem::path target;  // canonical
};

// The canonical form of `path` when it is one of the listed folders or lies
// inside one, compared component by component (/data allows /data/a.txt, never
// /database/a.txt); nullopt otherwise. A setting that is not a list allows nothing.
std::optional<AllowedPath> allowed_target(const std::string& path, const Json& allowed_dirs);

}  // namespace ovrana::tools::allowed_dirs
