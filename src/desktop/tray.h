#pragma once
// The tray icon: the program's name and a Quit item in the desktop's status area
// (a StatusNotifierItem, which needs a tray host on the session bus).
#include "platform/result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ovrana::tray {

inline constexpr const char* TRAY_NAME = "OvranaCode";
inline constexpr const char* QUIT_LABEL = "退出";
// Quit ends the process with the value of SIGTERM.
inline constexpr int QUIT_EXIT_CODE = 15;
inline constexpr int GENERATED_ICON_SIZE = 64;
inline constexpr unsigned GENERATED_ICON_RGB = 0x1E78C8;

using FileExists = std::function<bool(const std::filesystem::path&)>;

// The icon file to show: assets/icon.png of the app root; when it is missing, the
// server project's image Quelbase/static/img/icon.png three levels above the app
// root (installed program) or one level above it (development run); when none of
// these exists, the program's own icon among its resources (`resource_icon`). None
// means the generated square.
std::optional<std::filesystem::path> choose_icon_file(const std::filesystem::path& app_root, bool installed,
                                                      const std::filesystem::path& resource_icon,
                                                      const FileExists& exists);

// The program's own icon among its resources (installed or in the build tree).
std::filesystem::path resource_icon_file();

// Writes the generated 64 × 64 #1E78C8 square as a PNG (the indicator needs a
// file); a failure says why.
Status write_generated_icon(const std::filesystem::path& png_path);

// Whether the session bus, on which a tray host would be, can be reached; a
// failure says why not.
Status session_bus_present();

// Shows the icon and its menu. GTK is single-threaded, so the indicator and its
// menu are built on the GTK thread (a GTK main loop on the default main context,
// the window host's event loop) and stay there. The tray host is watched on the
// session bus: without one the call logs "[Tray] ... tray disabled." and the icon
// appears when a host starts later. The call returns once the first answer about
// the host is in. Without a session bus, or with an icon file that cannot be
// read, it logs why and returns.
void run_tray();

}  // namespace ovrana::tray
