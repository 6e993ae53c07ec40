#pragma once
// A tray host for tests, as a desktop has one: the StatusNotifierWatcher name on
// a (private) session bus, recording the item that registers, its status
// signals, properties and menu.
#include <gio/gio.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ovrana::testing {

// A tray host as the desktop has one: the StatusNotifierWatcher name on a private
// session bus, recording the items that register.
class TrayHost {
 public:
  explicit TrayHost(const std::string& bus_address) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(bus_address.c_str(),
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
    pump_pending();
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
    GVariant* answer =
        g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!answer) return false;
    guint reply = 0;
    g_variant_get(answer, "(u)", &reply);
    g_variant_unref(answer);
    return id > 0 && reply == 1;
  }

  // Runs the host's side of the bus until `done` holds or the time is up. `done`
  // is checked after each message or signal the host receives, so it must turn
  // true on one of them.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    bool time_is_up = false;
    GSource* timer = g_timeout_source_new(static_cast<guint>(limit.count()));
    g_source_set_callback(
        timer,
        [](gpointer flag) {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &time_is_up, nullptr);
    g_source_attach(timer, context_);
    bool met = false;
    while (!(met = done()) && !time_is_up) g_main_context_iteration(context_, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    return met;
  }

  // Handles what has arrived so far without waiting for more; a source that is
  // always ready cannot keep it here for good.
  void pump_pending() {
    for (int round = 0; round < 1000 && g_main_context_iteration(context_, FALSE); ++round) {
    }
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
    GVariant* answer =
        g_dbus_connection_call_sync(bus_, item_name_.c_str(), item_path_.c_str(), "org.freedesktop.DBus.Properties",
                                    "GetAll", g_variant_new("(s)", "org.kde.StatusNotifierItem"),
                                    G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!answer) return props;
    GVariantIter* iter = nullptr;
    g_variant_get(answer, "(a{sv})", &iter);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(iter, "{&sv}", &key, &value)) {
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
          g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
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
  // The menu once it has `count` entries; the item announces each change of its
  // layout or entries with a signal, after which the layout is read again.
  std::vector<MenuEntry> wait_for_menu(const std::string& menu_path, size_t count, std::chrono::milliseconds limit) {
    std::vector<guint> subscriptions;
    for (const char* change : {"LayoutUpdated", "ItemsPropertiesUpdated"}) {
      subscriptions.push_back(g_dbus_connection_signal_subscribe(
          bus_, item_name_.c_str(), "com.canonical.dbusmenu", change, menu_path.c_str(), nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer) {}, nullptr,
          nullptr));
    }
    std::vector<MenuEntry> entries;
    pump_until([&] { return (entries = menu_entries(menu_path)).size() == count; }, limit);
    for (const guint id : subscriptions) g_dbus_connection_signal_unsubscribe(bus_, id);
    return entries;
  }
  std::vector<MenuEntry> menu_entries(const std::string& menu_path) {
    std::vector<MenuEntry> entries;
    GVariant* answer =
        g_dbus_connection_call_sync(bus_, item_name_.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                                    g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                                    G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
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

  // What a tray host sends when the user chooses a menu entry; returns once the
  // item has taken the event (an entry that ends the process gives no answer).
  void click(const std::string& menu_path, int id) {
    GVariant* answer =
        g_dbus_connection_call_sync(bus_, item_name_.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "Event",
                                    g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (answer) g_variant_unref(answer);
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
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                               gpointer data) {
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

}  // namespace ovrana::testing
