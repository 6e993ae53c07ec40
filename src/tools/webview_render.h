#pragma once
// The hidden web view way of the web render tool, as the window host offers it.
//
// The window host implements HiddenRenderer and installs it once at start with
// set_hidden_renderer(); nothing is installed in `--headless`, and the render
// tool then goes straight to the headless browser. The render tool owns every
// text the user or the model sees (error texts, log lines); the implementation
// only reports what happened through RenderOutcome or an exception.
//
// What an implementation does in render():
//   1. Create a hidden window loading `url`, titled hidden_window_title(), in a
//      web context of its own that keeps nothing and shares nothing with the
//      user's windows, every request sent through `proxy` (loopback included).
//      If it cannot be created: RenderOutcome{CreateFailed, detail = why}.
//   2. On that window's first loaded event (delivered on a window host worker
//      thread, never the GTK thread): if the load failed, hold its error text
//      and signal completion at once. Else sleep SETTLE_DELAY so the page's scripts
//      can fill it in, then evaluate in the page
//        [document.documentElement.outerHTML, document.title]
//      and hold both; if evaluation fails, hold the failure's text instead.
//      Either way signal a one-shot completion (ovrana::Event).
//   3. Wait for completion at most `limit`, then always destroy the hidden
//      window, ignoring a failure to destroy it.
//   4. No completion in time: RenderOutcome{TimedOut}. A held load failure:
//      RenderOutcome{LoadFailed, detail = its text}. A held evaluation
//      failure: RenderOutcome{ScriptFailed, detail = its text}. Otherwise
//      RenderOutcome{Rendered, title, html}.
// render() is called on the tool's own thread (tunnel or local server request
// thread), possibly by several threads at once; it blocks for up to `limit`
// plus the time to create and destroy the window. It throws only when the
// window host cannot be used at all (for example it is shutting down); the
// render tool then skips to the headless browser.
#include <chrono>
#include <memory>
#include <string>

namespace ovrana::webview_render {

// Time a loaded page gets for its scripts before it is read.
inline constexpr std::chrono::milliseconds SETTLE_DELAY{1500};

struct RenderOutcome {
  enum class Status { Rendered, CreateFailed, TimedOut, LoadFailed, ScriptFailed };
  Status status = Status::Rendered;
  std::string title;   // Rendered: document.title as evaluated
  std::string html;    // Rendered: the document element's outer HTML
  std::string detail;  // CreateFailed, LoadFailed, ScriptFailed: the failure's own text
};

class HiddenRenderer {
 public:
  virtual ~HiddenRenderer() = default;
  // True while at least one window of the host is open.
  virtual bool has_open_window() = 0;
  // Loads `url` in a hidden window and reads it back (steps above).
  virtual RenderOutcome render(const std::string& url, std::chrono::seconds limit, const std::string& proxy) = 0;
};

// Installs (or, with nullptr, removes) the process-wide hidden renderer. Safe
// from any thread; a render already running keeps the one it started with.
void set_hidden_renderer(std::shared_ptr<HiddenRenderer> renderer);
// The installed renderer, or nullptr.
std::shared_ptr<HiddenRenderer> hidden_renderer();

// "hidden_render_" followed by 8 random lower-case hexadecimal digits.
std::string hidden_window_title();

}  // namespace ovrana::webview_render
