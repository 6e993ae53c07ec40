#include "core/tray.h"
#include "test_support.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ovrana::testing::read_file;
using ovrana::testing::TempDir;
using ovrana::testing::write_file;

// ---------------------------------------------------------------- icon choice

struct IconCase {
  const char* name;
  bool installed;
  std::set<std::string> existing;  // relative to the folder three levels above the app root
  const char* expected;            // the same; empty for the generated square
};

// Relative like the cases' files: the program's own icon among its resources.
constexpr const char* kResourceIcon = "share/ovranacode/icon.png";

TEST(TrayIconChoice, FollowsTheFallbackOrder) {
  const fs::path top = "/opt/top";
  const fs::path root = top / "x/y/app";
  const IconCase cases[] = {
      {"own icon wins when installed", true,
       {"x/y/app/assets/icon.png", "Quelbase/static/img/icon.png", "x/y/Quelbase/static/img/icon.png"},
       "x/y/app/assets/icon.png"},
      {"own icon wins in a development run", false,
       {"x/y/app/assets/icon.png", "x/y/Quelbase/static/img/icon.png"},
       "x/y/app/assets/icon.png"},
      {"installed: three levels up", true, {"Quelbase/static/img/icon.png"}, "Quelbase/static/img/icon.png"},
      {"installed ignores one level up", true, {"x/y/Quelbase/static/img/icon.png"}, ""},
      {"development: one level up", false, {"x/y/Quelbase/static/img/icon.png"}, "x/y/Quelbase/static/img/icon.png"},
      {"development ignores three levels up", false, {"Quelbase/static/img/icon.png"}, ""},
      {"nothing anywhere", true, {}, ""},
      {"installed: the program's own icon last", true, {kResourceIcon}, kResourceIcon},
      {"development: the program's own icon last", false, {kResourceIcon}, kResourceIcon},
      {"the server project's icon before the program's own", true,
       {kResourceIcon, "Quelbase/static/img/icon.png"}, "Quelbase/static/img/icon.png"},
      {"the app root's icon before the program's own", false, {kResourceIcon, "x/y/app/assets/icon.png"},
       "x/y/app/assets/icon.png"},
  };
  for (const auto& c : cases) {
    for (const fs::path& app_root : {root, root / ""}) {
      const auto chosen =
          ovrana::tray::choose_icon_file(app_root, c.installed, top / kResourceIcon, [&](const fs::path& p) {
            return c.existing.count(p.lexically_normal().lexically_relative(top).string()) > 0;
          });
      if (*c.expected) {
        ASSERT_TRUE(chosen.has_value()) << c.name;
        EXPECT_EQ(chosen->lexically_normal(), top / c.expected) << c.name;
      } else {
        EXPECT_FALSE(chosen.has_value()) << c.name << ": " << chosen.value_or("");
      }
    }
  }
}

void expect_generated_square(const fs::path& png) {
  GError* error = nullptr;
  GdkPixbuf* image = gdk_pixbuf_new_from_file(png.c_str(), &error);
  ASSERT_NE(image, nullptr) << (error ? error->message : "");
  EXPECT_EQ(gdk_pixbuf_get_width(image), 64);
  EXPECT_EQ(gdk_pixbuf_get_height(image), 64);
  EXPECT_FALSE(gdk_pixbuf_get_has_alpha(image));
  const int channels = gdk_pixbuf_get_n_channels(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  const guchar* pixels = gdk_pixbuf_get_pixels(image);
  int off_colour = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      if (p[0] != 0x1E || p[1] != 0x78 || p[2] != 0xC8) ++off_colour;
    }
  }
  EXPECT_EQ(off_colour, 0);
  g_object_unref(image);
}

TEST(TrayGeneratedIcon, IsAPlainSquareOfTheBrandBlue) {
  TempDir dir;
  const fs::path png = dir.path() / "nested" / "square.png";
  std::string error;
  ASSERT_TRUE(ovrana::tray::write_generated_icon(png, error)) << error;
  expect_generated_square(png);
  EXPECT_EQ(std::distance(fs::directory_iterator(png.parent_path()), fs::directory_iterator()), 1)
      << "no partial file left beside it";
}

TEST(TrayGeneratedIcon, ReportsAFolderThatCannotBeMade) {
  TempDir dir;
  write_file(dir.path() / "blocker", "a file where a folder should be");
  std::string error;
  EXPECT_FALSE(ovrana::tray::write_generated_icon(dir.path() / "blocker" / "square.png", error));
  EXPECT_NE(error.find("blocker"), std::string::npos) << error;
}

// ------------------------------------------------- processes: X, bus, tray host

class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env_changes,
        const fs::path& output) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (!env_changes.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (const auto& [key, value] : env_changes) {
      if (!value.empty()) env.push_back(key + "=" + value);
    }
    std::vector<char*> argv_c, env_c;
    for (const auto& a : argv) argv_c.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env) env_c.push_back(const_cast<char*>(e.c_str()));
    argv_c.push_back(nullptr);
    env_c.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, argv_c[0], &actions, nullptr, argv_c.data(), env_c.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // The exit status once the process has ended, else -1.
  int poll_exit() {
    if (exited_) return status_;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return exited_ ? status_ : -1;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
};

// Reads one line that a child writes to an inherited pipe (display number, bus address).
std::string read_line_from(int fd, std::chrono::milliseconds limit) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    char c;
    const ssize_t n = ::read(fd, &c, 1);
    if (n == 1) {
      if (c == '\n') return text;
      text += c;
    } else if (n == 0) {
      break;
    } else {
      std::this_thread::sleep_for(10ms);
    }
  }
  return text;
}

std::unique_ptr<Child> spawn_reporting(std::vector<std::string> argv, const std::string& flag, const fs::path& log,
                                       std::string& reported) {
  int fds[2];
  if (::pipe(fds) != 0) return nullptr;
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  argv.push_back(flag + std::to_string(fds[1]));
  auto child = std::make_unique<Child>(argv, std::map<std::string, std::string>{}, log);
  ::close(fds[1]);
  reported = read_line_from(fds[0], 15s);
  ::close(fds[0]);
  return child;
}

// A tray host as the desktop has one: the StatusNotifierWatcher name on a private
// session bus, recording the items that register.
class TrayHost {
 public:
  explicit TrayHost(const std::string& bus_address) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus_) {
      failure_ = error->message;
      g_error_free(error);
    }
  }
  ~TrayHost() {
    if (bus_) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    g_main_context_pop_thread_default(context_);
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_unref(context_);
  }
  const std::string& failure() const { return failure_; }
  GDBusConnection* bus() const { return bus_; }

  bool become_watcher() {
    static const char* xml =
        "<node><interface name='org.kde.StatusNotifierWatcher'>"
        "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
        "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
        "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
        "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
        "<property name='ProtocolVersion' type='i' access='read'/>"
        "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
        "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
        "<signal name='StatusNotifierHostRegistered'/>"
        "</interface></node>";
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {&TrayHost::on_method, &TrayHost::on_property, nullptr, {}};
    const guint id = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", info->interfaces[0], &vtable,
                                                       this, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    GVariant* answer = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr);
    if (!answer) return false;
    guint reply = 0;
    g_variant_get(answer, "(u)", &reply);
    g_variant_unref(answer);
    return id > 0 && reply == 1;
  }

  // Runs the host's side of the bus until `done` holds or the time is up.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (!g_main_context_iteration(context_, FALSE)) std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  bool item_registered() const { return !item_name_.empty(); }
  const std::string& item_name() const { return item_name_; }
  const std::string& item_path() const { return item_path_; }
  const std::vector<std::string>& statuses() const { return statuses_; }

  // Follows the item's NewStatus signal (the icon shown or taken away).
  void watch_status() {
    g_dbus_connection_signal_subscribe(
        bus_, item_name_.c_str(), "org.kde.StatusNotifierItem", "NewStatus", item_path_.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer self) {
          const gchar* status = nullptr;
          g_variant_get(params, "(&s)", &status);
          static_cast<TrayHost*>(self)->statuses_.push_back(status);
        },
        this, nullptr);
  }

  // The item's properties as text (strings and object paths).
  std::map<std::string, std::string> item_properties() {
    std::map<std::string, std::string> props;
    GVariant* answer = g_dbus_connection_call_sync(
        bus_, item_name_.c_str(), item_path_.c_str(), "org.freedesktop.DBus.Properties", "GetAll",
        g_variant_new("(s)", "org.kde.StatusNotifierItem"), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, nullptr);
    if (!answer) return props;
    GVariantIter* iter = nullptr;
    g_variant_get(answer, "(a{sv})", &iter);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(iter, "{&sv}", &key, &value)) {
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
        props[key] = g_variant_get_string(value, nullptr);
      }
      g_variant_unref(value);
    }
    g_variant_iter_free(iter);
    g_variant_unref(answer);
    return props;
  }

  struct MenuEntry {
    int id;
    std::string label, type;
    bool enabled;
  };
  std::vector<MenuEntry> menu_entries(const std::string& menu_path) {
    std::vector<MenuEntry> entries;
    GVariant* answer = g_dbus_connection_call_sync(
        bus_, item_name_.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), G_VARIANT_TYPE("(u(ia{sv}av))"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!answer) return entries;
    GVariant* root = g_variant_get_child_value(answer, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      MenuEntry entry{0, "", "standard", true};
      GVariant* props = nullptr;
      g_variant_get(child, "(i@a{sv}av)", &entry.id, &props, nullptr);
      const gchar* text = nullptr;
      if (g_variant_lookup(props, "label", "&s", &text)) entry.label = text;
      if (g_variant_lookup(props, "type", "&s", &text)) entry.type = text;
      gboolean enabled = TRUE;
      if (g_variant_lookup(props, "enabled", "b", &enabled)) entry.enabled = enabled;
      entries.push_back(entry);
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(answer);
    return entries;
  }

  // What a tray host sends when the user chooses a menu entry.
  void click(const std::string& menu_path, int id) {
    g_dbus_connection_call(bus_, item_name_.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

 private:
  static void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<TrayHost*>(data);
    if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
      const gchar* service = nullptr;
      g_variant_get(params, "(&s)", &service);
      // An item names either its object path (bus name = sender) or its bus name.
      if (service[0] == '/') {
        self->item_name_ = sender;
        self->item_path_ = service;
      } else {
        self->item_name_ = service;
        self->item_path_ = "/StatusNotifierItem";
      }
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                               GError**, gpointer data) {
    auto* self = static_cast<TrayHost*>(data);
    if (std::strcmp(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (std::strcmp(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    std::vector<const gchar*> items;
    if (!self->item_name_.empty()) items.push_back(self->item_name_.c_str());
    return g_variant_new_strv(items.data(), static_cast<gssize>(items.size()));
  }

  GMainContext* context_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::string failure_;
  std::string item_name_, item_path_;
  std::vector<std::string> statuses_;
};

void write_png(const fs::path& path, guint32 rgba) {
  fs::create_directories(path.parent_path());
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
  gdk_pixbuf_fill(image, rgba);
  ASSERT_TRUE(gdk_pixbuf_save(image, path.c_str(), "png", nullptr, nullptr));
  g_object_unref(image);
}

class TrayProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    app_root_ = dir_.path() / "a" / "b" / "c" / "app";
    runtime_dir_ = dir_.path() / "runtime";
    fs::create_directories(app_root_);
    fs::create_directories(runtime_dir_);
    fs::permissions(runtime_dir_, fs::perms::owner_all);
    std::string display;
    xvfb_ = spawn_reporting({"/usr/bin/Xvfb", "-nolisten", "tcp", "-screen", "0", "640x480x24", "-displayfd"}, "",
                            dir_.path() / "xvfb.log", display);
    ASSERT_FALSE(display.empty()) << read_file(dir_.path() / "xvfb.log");
    display_ = ":" + display;
    dbus_ = spawn_reporting({"/usr/bin/dbus-daemon", "--session", "--nofork"}, "--print-address=",
                            dir_.path() / "dbus.log", bus_address_);
    ASSERT_FALSE(bus_address_.empty()) << read_file(dir_.path() / "dbus.log");
  }

  std::unique_ptr<Child> start_tray(bool with_bus = true) {
    return std::make_unique<Child>(
        std::vector<std::string>{(fs::path(OVRANA_BINARY_DIR) / "tests" / "tray_child").string()},
        std::map<std::string, std::string>{{"DISPLAY", display_},
                                           {"DBUS_SESSION_BUS_ADDRESS", with_bus ? bus_address_ : ""},
                                           {"XDG_RUNTIME_DIR", runtime_dir_.string()},
                                           {"OVRANA_APP_ROOT", app_root_.string()}},
        output_);
  }

  bool wait_for_output(const std::string& text, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (read_file(output_).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // Starts the tray against a host, waits for the item and checks its menu;
  // returns the properties of the item.
  std::map<std::string, std::string> show_tray(TrayHost& host, std::unique_ptr<Child>& tray) {
    tray = start_tray();
    EXPECT_TRUE(host.pump_until([&] { return host.item_registered(); }, 30s)) << read_file(output_);
    return host.item_properties();
  }

  TempDir dir_;
  fs::path app_root_, runtime_dir_;
  fs::path output_ = dir_.path() / "tray.out";
  std::string display_, bus_address_;
  std::unique_ptr<Child> xvfb_, dbus_;
};

TEST_F(TrayProcess, WithoutATrayHostTheTrayIsDisabledAndTheProgramRunsOn) {
  struct Case {
    bool with_bus;
    const char* line;
  } cases[] = {
      {true, "[Tray] no StatusNotifierWatcher on the session bus; tray disabled."},
      {false, "[Tray] no session bus; tray disabled."},
  };
  for (const auto& c : cases) {
    fs::remove(output_);
    auto tray = start_tray(c.with_bus);
    ASSERT_TRUE(wait_for_output("[TrayChild] run_tray returned")) << read_file(output_);
    EXPECT_NE(read_file(output_).find(c.line), std::string::npos) << read_file(output_);
    EXPECT_EQ(tray->poll_exit(), -1) << "the program keeps running without a tray";
  }
}

TEST_F(TrayProcess, TheIconAppearsWhenATrayHostStartsLater) {
  auto tray = start_tray();
  ASSERT_TRUE(wait_for_output("tray disabled.")) << read_file(output_);
  TrayHost host(bus_address_);
  ASSERT_EQ(host.failure(), "");
  ASSERT_TRUE(host.become_watcher());
  ASSERT_TRUE(host.pump_until([&] { return host.item_registered(); }, 30s)) << read_file(output_);
  auto props = host.item_properties();
  EXPECT_EQ(props["Id"], "OvranaCode");
  EXPECT_EQ(props["Status"], "Active");
  EXPECT_EQ(tray->poll_exit(), -1);
}

TEST_F(TrayProcess, AnUnreadableIconIsLoggedAndEndsTheTrayThread) {
  TrayHost host(bus_address_);
  ASSERT_EQ(host.failure(), "");
  ASSERT_TRUE(host.become_watcher());
  write_file(app_root_ / "assets" / "icon.png", "this is not an image");
  auto tray = start_tray();
  ASSERT_TRUE(wait_for_output("[TrayChild] run_tray returned")) << read_file(output_);
  const std::string out = read_file(output_);
  EXPECT_NE(out.find("[Tray] icon " + (app_root_ / "assets" / "icon.png").string() + " cannot be read"),
            std::string::npos)
      << out;
  host.pump_until([] { return false; }, 300ms);
  EXPECT_FALSE(host.item_registered());
  EXPECT_EQ(tray->poll_exit(), -1);
}

TEST_F(TrayProcess, ShowsTheOwnIconAndTheNameOnlyMenuEntryDoesNothing) {
  write_png(app_root_ / "assets" / "icon.png", 0xFF0000FF);
  write_png(dir_.path() / "a" / "b" / "c" / "Quelbase" / "static" / "img" / "icon.png", 0x00FF00FF);
  TrayHost host(bus_address_);
  ASSERT_TRUE(host.become_watcher());
  std::unique_ptr<Child> tray;
  auto props = show_tray(host, tray);
  EXPECT_EQ(props["Id"], "OvranaCode");
  EXPECT_EQ(props["Title"], "OvranaCode");
  EXPECT_EQ(props["Status"], "Active");
  EXPECT_EQ(fs::path(props["IconThemePath"]) / (props["IconName"] + ".png"), app_root_ / "assets" / "icon.png");

  std::vector<TrayHost::MenuEntry> entries;
  ASSERT_TRUE(host.pump_until([&] { return (entries = host.menu_entries(props["Menu"])).size() == 3; }, 10s));
  EXPECT_EQ(entries[0].label, "OvranaCode");
  EXPECT_FALSE(entries[0].enabled);
  EXPECT_EQ(entries[1].type, "separator");
  EXPECT_EQ(entries[2].label, "退出");
  EXPECT_TRUE(entries[2].enabled);

  host.click(props["Menu"], entries[0].id);
  host.pump_until([] { return false; }, 500ms);
  EXPECT_EQ(tray->poll_exit(), -1) << read_file(output_);
  EXPECT_EQ(host.item_properties()["Status"], "Active");
}

TEST_F(TrayProcess, QuitRemovesTheIconAndEndsTheProcessWithCode15) {
  TrayHost host(bus_address_);
  ASSERT_TRUE(host.become_watcher());
  std::unique_ptr<Child> tray;
  auto props = show_tray(host, tray);
  // No icon file anywhere: the generated square, written where the indicator can name it.
  const fs::path generated = fs::path(props["IconThemePath"]) / (props["IconName"] + ".png");
  EXPECT_EQ(generated.parent_path(), runtime_dir_ / "ovranacode");
  expect_generated_square(generated);

  std::vector<TrayHost::MenuEntry> entries;
  ASSERT_TRUE(host.pump_until([&] { return (entries = host.menu_entries(props["Menu"])).size() == 3; }, 10s));
  host.watch_status();
  host.click(props["Menu"], entries[2].id);
  ASSERT_TRUE(host.pump_until([&] { return tray->poll_exit() != -1; }, 15s)) << read_file(output_);
  EXPECT_EQ(tray->poll_exit(), 15);
  host.pump_until([&] { return !host.statuses().empty(); }, 2s);
  EXPECT_EQ(host.statuses(), std::vector<std::string>{"Passive"}) << "the icon is taken away before the end";
}

}  // namespace
