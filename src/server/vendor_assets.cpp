/*
 * Serves files from the vendor folders. existing_vendor_roots keeps the candidate folders that
 * exist. find_vendor_asset cleans the requested path, rejects any ".." piece, then tries each root
 * in order: it canonicalises the file and accepts it only when it still lies below that root, or
 * below a link target. content_type_for maps the file's extension to a MIME type.
 */
#include "server/vendor_assets.h"

#include "platform/ascii_text.h"

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace ovrana::server {

namespace fs = std::filesystem;

std::vector<fs::path> existing_vendor_roots(const fs::path& resource_dir, const fs::path& executable_dir) {
  const fs::path candidates[] = {
      resource_dir / "Quelbase" / "static" / "vendor",
      resource_dir / "static" / "vendor",
      executable_dir / "Quelbase" / "static" / "vendor",
      resource_dir.parent_path() / "Quelbase" / "static" / "vendor",
  };
  std::vector<fs::path> roots;
  for (const fs::path& candidate : candidates) {
    std::error_code ec;
    // The error_code form makes a missing or unreadable candidate count as absent instead of
    // throwing.
    if (fs::is_directory(candidate, ec)) roots.push_back(candidate);
  }
  return roots;
}

namespace {

// Whether `inner` lies below `outer` by whole path components.
bool lies_within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  // The walk ends with outer, so any deeper inner matches: /srv/vendor holds /srv/vendor/a/b.js,
  // but not /srv/vendor2/x, since "vendor2" differs from "vendor".
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the empty name after a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// Whether `file` (canonical) lies below one of the folders, each taken canonically.
bool lies_within_any(const fs::path& file, const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    std::error_code ec;
    // Each folder is canonicalised on every call; one that cannot be resolved is skipped.
    const fs::path canonical_folder = fs::canonical(folder, ec);
    if (!ec && lies_within(file, canonical_folder)) return true;
  }
  return false;
}

}  // namespace

VendorAnswer find_vendor_asset(const std::vector<fs::path>& roots, std::string_view requested,
                               const std::vector<fs::path>& link_targets) {
  std::string relative = ascii_text::trim(requested);
  for (char& c : relative) {
    // Backslashes count as separators, so "a\..\b" is caught by the ".." test below.
    if (c == '\\') c = '/';
  }
  // Leading slashes are dropped, so the path joins below the root instead of replacing it.
  relative.erase(0, relative.find_first_not_of('/'));
  // An empty or all-slash request is a 404.
  if (relative.find_first_not_of('/') == std::string::npos) return {};
  std::istringstream pieces(relative);
  for (std::string piece; std::getline(pieces, piece, '/');) {
    // Rejected before the filesystem is touched, whichever root would have held it.
    if (piece == "..") return {};
  }
  for (const fs::path& root : roots) {
    std::error_code ec;
    const fs::path canonical_root = fs::canonical(root, ec);
    if (ec) continue;
    // Canonicalising follows links, so a link below the root that points elsewhere fails the
    // containment test that follows.
    const fs::path file = fs::canonical(root / relative, ec);
    // ec is checked again after is_regular_file, because that call reports its own failure through
    // it.
    if (ec || !fs::is_regular_file(file, ec) || ec) continue;
    // A file is kept when it lies below the canonical root, or else below one of the link targets.
    if (!lies_within(file, canonical_root) && !lies_within_any(file, link_targets)) continue;
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching end of file is the normal end of a read; any other stream failure gives a 500.
    if (!in.good() && !in.eof()) return {500, {}, {}};
    return {200, std::move(bytes), content_type_for(file)};
  }
  return {};
}

std::string content_type_for(const fs::path& file) {
  static const std::map<std::string, std::string> types{
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".html", "text/html; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".eot", "application/vnd.ms-fontobject"},
  };
  // Extensions are lowercased first, so "Logo.PNG" finds ".png".
  const auto found = types.find(ascii_text::to_lower(file.extension().string()));
  return found == types.end() ? "application/octet-stream" : found->second;
}

}  // namespace ovrana::server
