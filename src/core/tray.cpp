/*
 * Puts the program's name and a Quit item into the desktop's status area. run_tray asks the bus
 * daemon once, within two seconds, whether a StatusNotifierWatcher owns its name, and gives up
 * with a log line when it does not. It then picks an icon file with choose_icon_file, or writes a
 * generated square, and hands an IndicatorRequest to the default main context with g_idle_add.
 * build_indicator runs there, builds the indicator and its menu and fulfils the request's promise,
 * on which run_tray waits before it returns.
 */
#include "core/tray.h"

#include "core/app_paths.h"
#include "platform/log.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <system_error>

namespace ovrana::tray {

namespace fs = std::filesystem;

namespace {

constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
// Milliseconds the NameHasOwner query may take before it fails.
constexpr int HOST_QUERY_TIMEOUT_MS = 2000;

fs::path server_project_icon(const fs::path& above) { return above / "Quelbase" / "static" / "img" / "icon.png"; }

// Each level is one parent_path, so ancestor("/a/b/c", 2) is "/a".
fs::path ancestor(fs::path folder, int levels) {
  for (int i = 0; i < levels; ++i) folder = folder.parent_path();
  return folder;
}

// Takes ownership of the GError and frees it; a null error gives "unknown error".
std::string take_message(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// The generated square lives in the user's runtime folder; one fixed name, so a
// restart overwrites it instead of leaving copies behind.
fs::path generated_icon_path() { return fs::path(g_get_user_runtime_dir()) / "ovranacode" / "tray-icon.png"; }

// Runs on the GTK thread from the Quit item; PASSIVE takes the icon off the tray before the
// process ends.
[[noreturn]] void quit(AppIndicator* indicator) {
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
  // The status change has to reach the tray host before the connection dies with us.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  std::fflush(stdout);
  // Handlers registered for a quick exit (a kept browser) still run; nothing else does.
  std::quick_exit(QUIT_EXIT_CODE);
}

void on_quit_activated(GtkMenuItem*, gpointer indicator) { quit(static_cast<AppIndicator*>(indicator)); }

struct IndicatorRequest {
  fs::path icon_file;
  std::promise<void> shown;
};

gboolean build_indicator(gpointer data) {
  // Takes back ownership of the request from run_tray, so it is freed when this callback returns.
  std::unique_ptr<IndicatorRequest> request(static_cast<IndicatorRequest*>(data));
  const std::string theme_path = request->icon_file.parent_path().string();
  // The indicator wants a theme folder and an icon name without extension: "/x/assets/icon.png"
  // gives folder "/x/assets" and name "icon".
  const std::string icon_name = request->icon_file.stem().string();
  // Kept for the life of the process: the icon goes when the process goes.
  AppIndicator* indicator = app_indicator_new_with_path(TRAY_NAME, icon_name.c_str(),
                                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS, theme_path.c_str());
  app_indicator_set_title(indicator, TRAY_NAME);

  GtkWidget* menu = gtk_menu_new();
  GtkWidget* name_item = gtk_menu_item_new_with_label(TRAY_NAME);
  // The name item is a greyed label; only Quit acts.
  gtk_widget_set_sensitive(name_item, FALSE);
  GtkWidget* quit_item = gtk_menu_item_new_with_label(QUIT_LABEL);
  g_signal_connect(quit_item, "activate", G_CALLBACK(on_quit_activated), indicator);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), name_item);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit_item);
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  // Releases run_tray, which is blocked on this promise.
  request->shown.set_value();
  return G_SOURCE_REMOVE;
}

}  // namespace

// Example: installed with app root "/srv/a/b/c/app", the fallback is
// "/srv/a/Quelbase/static/img/icon.png"; a development run from "/home/u/proj/client" tries
// "/home/u/proj/Quelbase/static/img/icon.png".
std::optional<fs::path> choose_icon_file(const fs::path& app_root, bool installed, const FileExists& exists) {
  // "a/b/" has parent "a/b": drop a trailing separator so the levels count folders.
  const fs::path root = app_root.has_filename() ? app_root : app_root.parent_path();
  fs::path chosen = root / "assets" / "icon.png";
  if (!exists(chosen) && installed) {
    const fs::path candidate = server_project_icon(ancestor(root, 3));
    if (exists(candidate)) chosen = candidate;
  }
  if (!installed && !exists(chosen)) {
    const fs::path candidate = server_project_icon(ancestor(root, 1));
    if (exists(candidate)) chosen = candidate;
  }
  // Checked again, so when no candidate exists the answer is None rather than a missing file.
  if (exists(chosen)) return chosen;
  return std::nullopt;
}

bool write_generated_icon(const fs::path& png_path, std::string& error) {
  std::error_code ec;
  fs::create_directories(png_path.parent_path(), ec);
  if (ec) {
    error = "cannot create " + png_path.parent_path().string() + ": " + ec.message();
    return false;
  }
  GdkPixbuf* square = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, GENERATED_ICON_SIZE, GENERATED_ICON_SIZE);
  if (!square) {
    error = "cannot allocate the icon image";
    return false;
  }
  // gdk_pixbuf_fill takes 0xRRGGBBAA, so the colour moves up one byte and the low byte gives full
  // opacity.
  gdk_pixbuf_fill(square, (GENERATED_ICON_RGB << 8) | 0xFF);
  // Written beside and renamed, so a tray host never reads half a file.
  const fs::path partial = png_path.string() + "." + std::to_string(::getpid()) + ".part";
  GError* save_error = nullptr;
  const bool saved = gdk_pixbuf_save(square, partial.c_str(), "png", &save_error, nullptr);
  g_object_unref(square);
  if (!saved) {
    error = "cannot write " + partial.string() + ": " + take_message(save_error);
    return false;
  }
  // rename replaces an existing icon in one step.
  fs::rename(partial, png_path, ec);
  if (ec) {
    fs::remove(partial, ec);
    error = "cannot write " + png_path.string() + ": " + ec.message();
    return false;
  }
  return true;
}

bool tray_host_present(std::string& reason) {
  // Without an address GLib would try to launch a bus of its own through X11.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::error_code ec;
  // A bus socket in the runtime folder counts as a session bus even when the variable is unset.
  if ((!address || !*address) && !fs::is_socket(fs::path(g_get_user_runtime_dir()) / "bus", ec)) {
    reason = "no session bus";
    return false;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    reason = "session bus unreachable: " + take_message(error);
    return false;
  }
  // Asks the bus daemon itself, so the answer holds for this moment only; a host that starts later
  // is not noticed.
  GVariant* answer =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", WATCHER_NAME), G_VARIANT_TYPE("(b)"),
                                  G_DBUS_CALL_FLAGS_NONE, HOST_QUERY_TIMEOUT_MS, nullptr, &error);
  g_object_unref(bus);
  if (!answer) {
    reason = "tray host query failed: " + take_message(error);
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(answer, "(b)", &owned);
  g_variant_unref(answer);
  if (!owned) reason = "no StatusNotifierWatcher on the session bus";
  return owned;
}

void run_tray() {
  std::string reason;
  if (!tray_host_present(reason)) {
    log::line("[Tray] " + reason + "; tray disabled.");
    return;
  }
  fs::path icon_file;
  const auto chosen = choose_icon_file(app_paths::get_app_root(), app_paths::running_installed(),
                                       [](const fs::path& path) {
                                         std::error_code ec;
                                         return fs::exists(path, ec);
                                       });
  if (chosen) {
    GError* error = nullptr;
    // Decoded only to prove the file is a readable image; the indicator is given the path, not
    // this image.
    GdkPixbuf* image = gdk_pixbuf_new_from_file(chosen->c_str(), &error);
    if (!image) {
      log::line("[Tray] icon " + chosen->string() + " cannot be read: " + take_message(error));
      return;
    }
    g_object_unref(image);
    icon_file = *chosen;
  } else {
    icon_file = generated_icon_path();
    std::string error;
    if (!write_generated_icon(icon_file, error)) {
      log::line("[Tray] generated icon failed: " + error);
      return;
    }
  }
  // Ownership passes to build_indicator through the idle source's data pointer.
  auto* request = new IndicatorRequest{icon_file, {}};
  auto shown = request->shown.get_future();
  g_idle_add(build_indicator, request);
  // Blocks until the main loop has run build_indicator.
  shown.wait();
  log::line("[Tray] icon shown: " + icon_file.string());
}

}  // namespace ovrana::tray
