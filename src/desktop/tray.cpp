/*
 * Shows the program's name and a Quit item in the desktop's status area and follows tray hosts
 * that come later. run_tray checks only that a session bus is reachable, picks or generates an
 * icon file, then hands a HostWatch to the default main context, where start_watching watches the
 * StatusNotifierWatcher name. The first appearance of a host builds the indicator. run_tray waits
 * only for the watch's first answer, appeared or vanished, so it returns whether or not a host is
 * there.
 */
#include "desktop/tray.h"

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

fs::path server_project_icon(const fs::path& above) { return above / "Quelbase" / "static" / "img" / "icon.png"; }

fs::path ancestor(fs::path folder, int levels) {
  for (int i = 0; i < levels; ++i) folder = folder.parent_path();
  return folder;
}

// Frees the GError it is given; a null error gives "unknown error".
std::string take_message(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// The generated square lives in the user's runtime folder; one fixed name, so a
// restart overwrites it instead of leaving copies behind.
fs::path generated_icon_path() { return fs::path(g_get_user_runtime_dir()) / "ovranacode" / "tray-icon.png"; }

// Called on the GTK thread from the Quit item; PASSIVE takes the icon off the tray before the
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

void build_indicator(const fs::path& icon_file) {
  const std::string theme_path = icon_file.parent_path().string();
  // Theme folder and extensionless name: "/x/assets/icon.png" becomes "/x/assets" and "icon".
  const std::string icon_name = icon_file.stem().string();
  // Kept for the life of the process: the icon goes when the process goes.
  AppIndicator* indicator = app_indicator_new_with_path(TRAY_NAME, icon_name.c_str(),
                                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS, theme_path.c_str());
  app_indicator_set_title(indicator, TRAY_NAME);

  GtkWidget* menu = gtk_menu_new();
  GtkWidget* name_item = gtk_menu_item_new_with_label(TRAY_NAME);
  gtk_widget_set_sensitive(name_item, FALSE);
  GtkWidget* quit_item = gtk_menu_item_new_with_label(QUIT_LABEL);
  // The indicator pointer is the signal's data, so quit can set its status.
  g_signal_connect(quit_item, "activate", G_CALLBACK(on_quit_activated), indicator);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), name_item);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit_item);
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  log::line("[Tray] icon shown: " + icon_file.string());
}

// Lives on the GTK thread for the rest of the process, as the name watch does.
struct HostWatch {
  fs::path icon_file;
  // Set on the first appearance, so later hosts do not build a second indicator.
  bool indicator_built = false;
  // Guards the promise, since setting a std::promise twice throws std::future_error.
  bool first_answer_given = false;
  std::promise<void> first_answer;

  // Only the first call has an effect; later appear and vanish events do nothing here.
  void answered() {
    if (first_answer_given) return;
    first_answer_given = true;
    first_answer.set_value();
  }
};

// The indicator follows later hosts by itself once it exists; it is built when
// the first host shows up.
void on_host_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  auto* watch = static_cast<HostWatch*>(data);
  if (!watch->indicator_built) {
    watch->indicator_built = true;
    build_indicator(watch->icon_file);
  }
  watch->answered();
}

void on_host_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* watch = static_cast<HostWatch*>(data);
  // The line is logged only when the first answer is that no host exists; a host that leaves later
  // is not logged.
  if (!watch->indicator_built && !watch->first_answer_given) {
    log::line("[Tray] no StatusNotifierWatcher on the session bus; tray disabled.");
  }
  watch->answered();
}

gboolean start_watching(gpointer data) {
  // Called from the idle source, so the watch belongs to the default main context and its
  // callbacks run there. Its id is kept nowhere, so the watch is never removed and `data` stays in
  // use for the rest of the process.
  g_bus_watch_name(G_BUS_TYPE_SESSION, WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE, on_host_appeared, on_host_vanished,
                   data, nullptr);
  return G_SOURCE_REMOVE;
}

}  // namespace

// Same candidates as for the installed or development case, then resource_icon as a last file
// before None; an empty resource_icon is never checked. Example: with no app icon and no project
// icon but <resource_dir>/icon.png present, that file is chosen.
std::optional<fs::path> choose_icon_file(const fs::path& app_root, bool installed, const fs::path& resource_icon,
                                         const FileExists& exists) {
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
  if (exists(chosen)) return chosen;
  if (!resource_icon.empty() && exists(resource_icon)) return resource_icon;
  return std::nullopt;
}

// The icon in the resource folder, the last existing file choose_icon_file may fall back to.
fs::path resource_icon_file() { return app_paths::resource_dir() / "icon.png"; }

Status write_generated_icon(const fs::path& png_path) {
  std::error_code ec;
  fs::create_directories(png_path.parent_path(), ec);
  if (ec) {
    return {.ok = false, .error = "cannot create " + png_path.parent_path().string() + ": " + ec.message()};
  }
  GdkPixbuf* square = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, GENERATED_ICON_SIZE, GENERATED_ICON_SIZE);
  if (!square) return {.ok = false, .error = "cannot allocate the icon image"};
  // The colour fills the upper three bytes and 0xFF the lowest one, as gdk_pixbuf_fill expects.
  gdk_pixbuf_fill(square, (GENERATED_ICON_RGB << 8) | 0xFF);
  // Written beside and renamed, so a tray host never reads half a file.
  const fs::path partial = png_path.string() + "." + std::to_string(::getpid()) + ".part";
  GError* save_error = nullptr;
  const bool saved = gdk_pixbuf_save(square, partial.c_str(), "png", &save_error, nullptr);
  g_object_unref(square);
  if (!saved) {
    return {.ok = false, .error = "cannot write " + partial.string() + ": " + take_message(save_error)};
  }
  fs::rename(partial, png_path, ec);
  if (ec) {
    // The partial file is removed, so a failed rename leaves nothing behind.
    fs::remove(partial, ec);
    return {.ok = false, .error = "cannot write " + png_path.string() + ": " + ec.message()};
  }
  return {};
}

Status session_bus_present() {
  // Without an address GLib would try to launch a bus of its own through X11.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::error_code ec;
  // A bus socket in the runtime folder counts as a bus even when the variable is unset.
  if ((!address || !*address) && !fs::is_socket(fs::path(g_get_user_runtime_dir()) / "bus", ec)) {
    return {.ok = false, .error = "no session bus"};
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    return {.ok = false, .error = "session bus unreachable: " + take_message(error)};
  }
  // Only reachability is tested; whether a tray host exists is left to the name watch.
  g_object_unref(bus);
  return {};
}

void run_tray() {
  if (const Status bus = session_bus_present(); !bus) {
    log::line("[Tray] " + bus.error + "; tray disabled.");
    return;
  }
  fs::path icon_file;
  const auto chosen = choose_icon_file(app_paths::get_app_root(), app_paths::running_installed(), resource_icon_file(),
                                       [](const fs::path& path) {
                                         std::error_code ec;
                                         return fs::exists(path, ec);
                                       });
  if (chosen) {
    GError* error = nullptr;
    // Decoded only to prove the file is a readable image; the indicator gets the path.
    GdkPixbuf* image = gdk_pixbuf_new_from_file(chosen->c_str(), &error);
    if (!image) {
      log::line("[Tray] icon " + chosen->string() + " cannot be read: " + take_message(error));
      return;
    }
    g_object_unref(image);
    icon_file = *chosen;
  } else {
    icon_file = generated_icon_path();
    if (const Status written = write_generated_icon(icon_file); !written) {
      log::line("[Tray] generated icon failed: " + written.error);
      return;
    }
  }
  // Never freed: the name watch keeps this pointer and calls back into it for the rest of the
  // process.
  auto* watch =
      new HostWatch{.icon_file = icon_file, .indicator_built = false, .first_answer_given = false, .first_answer = {}};
  auto first_answer = watch->first_answer.get_future();
  g_idle_add(start_watching, watch);
  // Returns after the first appeared or vanished callback; any indicator has been built by then.
  first_answer.wait();
}

}  // namespace ovrana::tray
