#include "core/app_paths.h"

#include "platform/user_dirs.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace ovrana::app_paths {

namespace fs = std::filesystem;

namespace {

fs::path installed_share_dir() { return executable_dir().parent_path() / "share" / "ovranacode"; }

}  // namespace

fs::path executable_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path();
  return exe.parent_path();
}

fs::path get_app_root() {
  if (const char* root = std::getenv("OVRANA_APP_ROOT"); root && *root) return root;
  const fs::path exe_dir = executable_dir();
  // An installed program never keeps settings in <prefix>/bin, even when that is
  // writable (root, or a prefix in the home folder).
  if (!running_installed() && access(exe_dir.c_str(), W_OK) == 0) return exe_dir;
  return user_dirs::config_dir() / "ovranacode";
}

bool running_installed() {
  std::error_code ec;
  return executable_dir().filename() == "bin" && fs::is_directory(installed_share_dir(), ec);
}

fs::path resource_dir() { return running_installed() ? installed_share_dir() : executable_dir(); }

}  // namespace ovrana::app_paths
