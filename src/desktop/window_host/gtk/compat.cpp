/*
 * Creates WebKitGTK web contexts and views, runs page scripts asynchronously, wires script message
 * handlers that can reply, parses colours and reads X11 window ids. The two context builders share
 * one pattern: build a website data manager, wrap a sandboxed context around it, then drop the
 * local manager reference. evaluate_javascript moves its callback to the heap and passes it as
 * user data; evaluation_finished takes it back, calls it once with either JSON text or an error
 * message, and frees it.
 */
#include "desktop/window_host/gtk/compat.h"

#include <gdk/gdkx.h>

#include <memory>

namespace ovrana::window_host::gtk_compat {

WebKitWebContext* make_web_context(const RunOptions& options, const EngineSwitches& switches) {
  WebKitWebsiteDataManager* manager = nullptr;
  // Private mode or an empty storage path gives an in-memory profile; otherwise data goes under
  // storage_path and the cache under its "cache" subfolder.
  if (options.private_mode || options.storage_path.empty()) {
    manager = webkit_website_data_manager_new_ephemeral();
  } else {
    const std::string data = options.storage_path.string();
    const std::string cache = (options.storage_path / "cache").string();
    manager = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                              cache.c_str(), nullptr);
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  // The context holds the manager from here on, so the local reference is released; the cookie
  // manager below is still read from this pointer through the context's reference.
  g_object_unref(manager);
  webkit_web_context_set_sandbox_enabled(context, TRUE);

  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(manager);
  // This is the negation of the test that chose the on-disk manager, so cookies are written to
  // SQLite only when the profile itself is on disk.
  if (!options.private_mode && !options.storage_path.empty()) {
    // Without this the session's cookies are gone at the next start.
    const std::string file = (options.storage_path / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(cookies, file.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  // Third-party cookies are either always accepted or refused, depending on the engine switch;
  // first-party cookies are accepted either way.
  webkit_cookie_manager_set_accept_policy(cookies, switches.accept_third_party_cookies
                                                       ? WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS
                                                       : WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
  return context;
}

WebKitWebContext* make_ephemeral_web_context(const std::string& proxy) {
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new_ephemeral();
  if (!proxy.empty()) {
    // No host goes around it: the proxy decides about loopback too.
    const gchar* const no_exceptions[] = {nullptr};
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy.c_str(), no_exceptions);
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  return context;
}

WebKitWebView* make_web_view(WebKitWebContext* context, WebKitUserContentManager* content_manager) {
  return WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_manager, nullptr));
}

namespace {

void evaluation_finished(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back ownership of the callback handed over by evaluate_javascript, so it is freed on
  // both return paths.
  std::unique_ptr<EvaluationDone> done(static_cast<EvaluationDone*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    // The fallback text covers a failed finish call that left no GError.
    const std::string message = error ? error->message : "script evaluation failed";
    if (error) g_error_free(error);
    (*done)(false, message);
    return;
  }
  // Both an undefined result and a value that jsc_value_to_json cannot turn into text reach the
  // callback as "null"; a script ending in `void 0`, for example, reports ok with "null".
  std::string json = "null";
  if (!jsc_value_is_undefined(value)) {
    if (gchar* text = jsc_value_to_json(value, 0)) {
      json = text;
      g_free(text);
    }
  }
  g_object_unref(value);
  (*done)(true, json);
}

}  // namespace

void evaluate_javascript(WebKitWebView* view, const std::string& script, EvaluationDone done) {
  // Raw pointer passed as user data; evaluation_finished deletes it after the single callback.
  auto* held = new EvaluationDone(std::move(done));
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, evaluation_finished, held);
}

void register_message_handler_with_reply(WebKitUserContentManager* manager, const char* name, const char* world_name,
                                         ScriptMessageCallback callback, gpointer data) {
  // The signal must be connected before the name is registered.
  const std::string signal = std::string("script-message-with-reply-received::") + name;
  // The signal detail is the handler name, e.g.
  // "script-message-with-reply-received::ocHostBridge", so this callback only hears messages sent
  // to that handler.
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(callback), data);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, name, world_name);
}

bool parse_color(const std::string& color, GdkRGBA* rgba) {
  // An empty string is rejected before GDK parses it, leaving `rgba` untouched.
  return !color.empty() && gdk_rgba_parse(rgba, color.c_str());
}

std::uintptr_t native_window_id(GtkWidget* widget) {
  // Returns 0 for a null widget, an unrealised one, or a window from a non-X11 backend such as
  // Wayland.
  if (!widget || !gtk_widget_get_realized(widget)) return 0;
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window || !GDK_IS_X11_WINDOW(window)) return 0;
  return static_cast<std::uintptr_t>(gdk_x11_window_get_xid(window));
}

}  // namespace ovrana::window_host::gtk_compat
