/*
 * Resolves a path as the kernel does, but keeps components that do not exist instead of failing.
 * Components wait on a stack whose back is taken next. Each one is appended to the resolved list
 * and checked with lstat. A symbolic link is dropped from the list and its target's components are
 * pushed back, and an absolute target first clears the list. "." is skipped, and ".." drops the
 * last resolved component but never rises above the root.
 */
#include "platform/real_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ovrana::real_path {

namespace {

// Counted over the whole call, not per chain: following more links than this yields nullopt.
constexpr int kMaxLinks = 40;  // the kernel's own limit

// Pushes the components of `path` so that the first one is taken next.
void push_components(std::vector<std::string>& pending, const std::string& path) {
  std::vector<std::string> parts;
  size_t begin = 0;
  // The `<=` takes the part after the last '/', and empty parts are dropped, so "a//b/" gives a
  // and b.
  while (begin <= path.size()) {
    const size_t end = std::min(path.find('/', begin), path.size());
    if (end > begin) parts.push_back(path.substr(begin, end - begin));
    begin = end + 1;
  }
  pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

std::string joined(const std::vector<std::string>& components) {
  std::string out;
  for (const auto& c : components) out += "/" + c;
  return out.empty() ? "/" : out;
}

std::optional<std::string> read_link(const std::string& path) {
  std::string target(256, '\0');
  while (true) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace

std::optional<std::filesystem::path> resolve(const std::filesystem::path& path) {
  std::vector<std::string> pending;
  if (path.is_relative()) {
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (ec) return std::nullopt;
    push_components(pending, path.string());
    // Pushed last so that the working folder's components are taken before the relative path's.
    push_components(pending, cwd.string());
  } else {
    push_components(pending, path.string());
  }
  std::vector<std::string> resolved;
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    resolved.push_back(std::move(part));
    const std::string current = joined(resolved);
    struct stat st;
    // A component that lstat cannot find stays in the list by name, and resolution goes on below
    // it.
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    if (++links > kMaxLinks) return std::nullopt;
    const auto target = read_link(current);
    if (!target) continue;
    resolved.pop_back();
    if (!target->empty() && (*target)[0] == '/') resolved.clear();
    push_components(pending, *target);
  }
  return std::filesystem::path(joined(resolved));
}

}  // namespace ovrana::real_path
