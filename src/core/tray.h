#pragma once
// The tray icon: the program's name and a Quit item in the desktop's status area
// (a StatusNotifierItem, which needs a tray host on the session bus).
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
// root (installed program) or one level above it (development run). None means
// the generated square.
std::optional<std::filesystem::path> choose_icon_file(const std::filesystem::path& app_root, bool installed,
                                                      const FileExists& exists);

// Writes the generated 64 × 64 #1E78C8 square as a PNG (the indicator needs a
// file); on failure returns false with the reason in `error`.
bool write_generated_icon(const std::filesystem::path& png_path, std::string& error);

// Whether a tray host is there: a StatusNotifierWatcher owning its name on the
// session bus. Asked with a time limit; when false, `reason` says why.
bool tray_host_present(std::string& reason);

// Shows the icon and its menu. GTK is single-threaded, so the indicator and its
// menu are built on the GTK thread (a GTK main loop on the default main context,
// the window host's event loop) and stay there; this call waits until they are up
// and returns. Without a tray host it logs "[Tray] ... tray disabled." and returns;
// an icon file that cannot be read is logged and the call returns.
void run_tray();

}  // namespace ovrana::tray
