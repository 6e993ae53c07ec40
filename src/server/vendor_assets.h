#pragma once
// The local copies of the web libraries and fonts served at /oc/vendor/.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ovrana::server {

// The folders that may hold the copies, in search order, keeping those that exist:
// R/Quelbase/static/vendor, R/static/vendor, E/Quelbase/static/vendor and
// R/../Quelbase/static/vendor (R the resource folder, E the executable's folder).
std::vector<std::filesystem::path> existing_vendor_roots(const std::filesystem::path& resource_dir,
                                                         const std::filesystem::path& executable_dir);

struct VendorAnswer {
  int status = 404;
  std::string body;
  std::string content_type;
};

// Where an installed copy may link out to: the package links the KaTeX fonts to
// the system's own copies instead of shipping them twice.
inline const std::vector<std::filesystem::path>& system_link_targets() {
  static const std::vector<std::filesystem::path> targets{"/usr/share/fonts"};
  return targets;
}

// Looks the path (as it followed /oc/vendor/) up below the roots; never leaves them,
// but for a link below a root to a regular file below one of the link targets.
VendorAnswer find_vendor_asset(const std::vector<std::filesystem::path>& roots, std::string_view requested,
                               const std::vector<std::filesystem::path>& link_targets = system_link_targets());

// The content type for a file name's extension; "application/octet-stream" when unknown.
std::string content_type_for(const std::filesystem::path& file);

}  // namespace ovrana::server
