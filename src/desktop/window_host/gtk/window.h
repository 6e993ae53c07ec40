/*
 * Declares one GTK web view window and the options the host gives it when realizing. The wrappers
 * form_, container_ and web_view_ exist from construction, while the GTK pointers and pending
 * queues are touched only on the UI thread. window_state_ and visible_ are atomics so state can be
 * read from any thread. The static on_* functions are GTK signal callbacks that receive the window
 * as user data.
 */
#pragma once
// One web view window of the GTK host: a GtkWindow holding a GtkOverlay (the
// browser container) holding the WebKitWebView.
#include "desktop/window_host/gtk/forms.h"
#include "desktop/window_host/window_host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>

namespace ovrana::window_host {

class GtkHost;

// Filled by the host when its loop starts. context belongs to the host and is shared by every
// window that is not ephemeral.
struct RealizeOptions {
  WebKitWebContext* context = nullptr;
  bool developer_tools = false;
  bool open_inspector = false;
};

// Usable from any thread once constructed, but it has no widgets until realize runs on the UI
// thread.
class GtkHostWindow : public Window {
 public:
  GtkHostWindow(GtkHost& host, std::string uid, WindowParams params);
  ~GtkHostWindow() override;
  // UI thread: builds the widgets and starts loading.
  void realize(const RealizeOptions& options);

 protected:
  Json evaluate_js_impl(const std::string& script, std::chrono::milliseconds timeout) override;
  void post_script_impl(const std::string& script) override;
  void add_document_script_impl(const std::string& script) override;
  void set_cookie_impl(const std::string& host, const std::string& name, const std::string& value) override;
  void navigate_impl(const std::string& url) override;
  void command_impl(WindowCommand command) override;
  std::string state_impl() const override;
  std::string current_url_impl() const override;
  void answer_call_impl(const std::string& call_id, const Result<Json>& answer) override;
  HostForm& form_impl() override { return form_; }
  BrowserContainer& browser_container_impl() override { return container_; }
  WebViewControl& web_view_impl() override { return web_view_; }

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);
  static gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_state_changed(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static void on_destroyed(GtkWidget*, gpointer self);
  void add_user_script(const std::string& script);
  void add_cookie(const std::string& host, const std::string& name, const std::string& value);
  // UI thread: settles one bridge call and forgets it.
  void settle(const std::string& call_id, bool ok, const std::string& text);

  // The host must outlive the window. on_destroyed uses it to report the close.
  GtkHost& host_;
  GtkForm form_;
  GtkBrowserContainer container_;
  GtkWebViewControl web_view_;

  // UI thread only.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  // The window's own context when it is ephemeral; else the host's is used.
  WebKitWebContext* own_context_ = nullptr;
  JSCContext* reply_context_ = nullptr;
  // Scripts, cookies and a URL that arrive before realize. They are replayed and cleared there.
  std::vector<std::string> pending_scripts_;
  struct PendingCookie {
    std::string host, name, value;
  };
  std::vector<PendingCookie> pending_cookies_;
  std::string pending_url_;
  // Maps a call id to a referenced reply. Each entry holds one reference, released by settle or
  // on_destroyed.
  std::map<std::string, WebKitScriptMessageReply*> replies_;
  // Incremented before use, so the first id is "1".
  unsigned next_call_ = 0;
  // Set by load-failed and read when the load finishes.
  std::string load_error_;
  // Makes the first-shown event fire once.
  bool shown_ = false;

  // Read outside the UI thread by state_impl.
  std::atomic<unsigned> window_state_{0};
  std::atomic<bool> visible_{false};
};

}  // namespace ovrana::window_host
