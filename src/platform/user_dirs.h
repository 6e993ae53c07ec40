#pragma once
// The current user's folders.
#include <filesystem>

namespace ovrana::user_dirs {

// $HOME, else the password database's entry for the current user.
std::filesystem::path home_dir();
// $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path config_dir();

}  // namespace ovrana::user_dirs
