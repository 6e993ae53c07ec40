#pragma once
// The few GTK and WebKitGTK calls whose form depends on the library versions
// (profile set-up, script evaluation, replying script messages, native ids).
#include "desktop/window_host/browser_switches.h"
#include "desktop/window_host/window_params.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>

namespace ovrana::window_host::gtk_compat {

// A web context over the profile folder (or in memory in private mode) with the
// web process sandbox on and cookies kept in SQLite.
WebKitWebContext* make_web_context(const RunOptions& options, const EngineSwitches& switches);
// A context in memory for one window, sandboxed, sending every request through
// `proxy` when it is not empty.
WebKitWebContext* make_ephemeral_web_context(const std::string& proxy);
WebKitWebView* make_web_view(WebKitWebContext* context, WebKitUserContentManager* content_manager);

// Called on the UI thread with the result as JSON text, or with ok false and the
// page's error text.
using EvaluationDone = std::function<void(bool ok, const std::string& json_or_error)>;
void evaluate_javascript(WebKitWebView* view, const std::string& script, EvaluationDone done);

// A page → native channel whose postMessage returns a Promise the native side
// settles, visible only to scripts of the named world.
using ScriptMessageCallback = gboolean (*)(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
void register_message_handler_with_reply(WebKitUserContentManager* manager, const char* name, const char* world_name,
                                         ScriptMessageCallback callback, gpointer data);

bool parse_color(const std::string& color, GdkRGBA* rgba);
// The X11 window id of a realised widget's window; 0 otherwise.
std::uintptr_t native_window_id(GtkWidget* widget);

}  // namespace ovrana::window_host::gtk_compat
