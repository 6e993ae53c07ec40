/*
 * Finds the user's home and configuration folders, each taken from a non-empty environment
 * variable first; home_dir falls back to the password database and then to "/" when neither gives
 * one.
 */
#include "platform/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace ovrana::user_dirs {

std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::filesystem::path config_dir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return xdg;
  return home_dir() / ".config";
}

}  // namespace ovrana::user_dirs
