#pragma once
// Where the program keeps its files and finds its resources.
#include <filesystem>

namespace ovrana::app_paths {

// OVRANA_APP_ROOT when set; else, for the installed program, $XDG_CONFIG_HOME/ovranacode
// (~/.config/ovranacode); else the executable's folder when writable; else that config folder.
std::filesystem::path get_app_root();
// The folder of the running executable.
std::filesystem::path executable_dir();
// True when running as the installed program (<prefix>/bin beside <prefix>/share/ovranacode).
bool running_installed();
// Library copies and other resources: <prefix>/share/ovranacode when installed,
// else the executable's folder (the build tree).
std::filesystem::path resource_dir();

}  // namespace ovrana::app_paths
