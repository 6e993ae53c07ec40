/*
 * Registers each page-callable operation by name on the bridge, and each entry unpacks its JSON
 * argument array before calling a member. The members act on the window and base URL stored by
 * bind. A mutex guards those two fields, and the accessors return copies, so an operation keeps
 * its window alive after the lock is released. Window-control failures are logged and still
 * answered with success. The notes operations are forwarded to the companion object or to the
 * notes page helpers.
 */
#include "main/window/api.h"

#include "core/app_state.h"
#include "core/settings_parse.h"
#include "desktop/wintitle/commands.h"
#include "main/background_steps.h"
#include "main/notes/main_page.h"
#include "main/runtime_options.h"
#include "main/window/operations.h"
#include "platform/ascii_text.h"
#include "platform/log.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>

namespace ovrana {

namespace {

// The limit is counted in code points, so a trace line keeps at most 800 characters plus "...".
constexpr std::size_t kTraceLimit = 800;

Json ok() { return {{"success", true}}; }
Json failed(const std::string& message) { return {{"success", false}, {"message", message}}; }

// The main title bar acts on no answer of the window operations: a failure is
// logged and the call still answers success.
void log_failure(const char* operation, const Status& done) {
  if (!done) log::line(std::string("[OvranaUI] ") + operation + " failed: " + done.error);
}

// The first `limit` characters (code points) of UTF-8 text, or nullopt when it is no longer.
std::optional<std::string> longer_than(const std::string& text, std::size_t limit) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes (10xxxxxx) are skipped, so only lead bytes are counted. With limit 2 and
    // "aéb", the cut happens at the byte of "b" and gives "aé".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // With exactly `limit` code points, the check never reaches `limit` and the loop ends with
    // nullopt.
    if (seen++ == limit) return text.substr(0, i);
  }
  return std::nullopt;
}

// The page's n-th argument as trimmed text; missing or null gives empty.
std::string text_arg(const Json& args, std::size_t n) {
  // A non-array argument or a short array gives "", which the callers treat as "use the default".
  if (!args.is_array() || args.size() <= n) return "";
  return settings::to_trimmed_text(args[n]);
}

}  // namespace

OvranaWindowApi::OvranaWindowApi(config::Config& cfg)
    : cfg_(cfg), runtime_base_url_(config::DEFAULT_OVRANA_URL), notes_(cfg) {
  add_method("log_auth_trace",
             [this](const Json& a) { return log_auth_trace(a.is_array() && !a.empty() ? a[0] : Json()); });
  add_method("escape_iframe_login_loop", [this](const Json& a) { return escape_iframe_login_loop(text_arg(a, 0)); });
  add_method("close_window", [this](const Json&) { return close_window(); });
  add_method("minimize_window", [this](const Json&) { return minimize_window(); });
  add_method("maximize_window", [this](const Json&) { return maximize_window(); });
  add_method("titlebar_double_click", [this](const Json&) { return titlebar_double_click(); });
  add_method("start_window_drag", [this](const Json&) { return start_window_drag(); });
  add_method("start_window_resize", [this](const Json& a) { return start_window_resize(text_arg(a, 0)); });
  add_method("get_preferred_model", [this](const Json&) { return get_preferred_model(); });
  add_method("set_preferred_model", [this](const Json& a) { return set_preferred_model(text_arg(a, 0)); });
  add_method("is_window_maximized", [this](const Json&) { return is_window_maximized(); });
  add_method("sync_window_state", [this](const Json&) { return sync_window_state(); });
  add_method("snap_window", [this](const Json& a) { return snap_window(text_arg(a, 0)); });
  add_notes_methods();
}

void OvranaWindowApi::add_notes_methods() {
  // Unlike text_arg, this gives the raw element, or null JSON when the element is missing.
  const auto arg = [](const Json& args, std::size_t n) {
    return args.is_array() && args.size() > n ? args[n] : Json();
  };
  add_method("open_notes_companion", [this](const Json&) { return open_notes_companion(); });
  add_method("close_notes_window", [this](const Json&) { return notes_.close_notes_window(); });
  add_method("minimize_notes_window", [this](const Json&) { return notes_.minimize_notes_window(); });
  add_method("maximize_notes_window", [this](const Json&) { return notes_.maximize_notes_window(); });
  add_method("start_notes_window_drag", [this](const Json&) { return notes_.start_notes_window_drag(); });
  add_method("start_notes_window_resize",
             [this](const Json& a) { return notes_.start_notes_window_resize(text_arg(a, 0)); });
  add_method("is_notes_window_maximized", [this](const Json&) { return notes_.is_notes_window_maximized(); });
  add_method("sync_notes_window_state", [this](const Json&) { return notes_.sync_notes_window_state(); });
  add_method("is_notes_window_pinned", [this](const Json&) { return notes_.is_notes_window_pinned(); });
  add_method("toggle_notes_pin", [this](const Json&) { return notes_.toggle_notes_pin(); });
  add_method("set_notes_window_bounds",
             [this, arg](const Json& a) { return notes_.set_notes_window_bounds(arg(a, 0), arg(a, 1)); });
  add_method("jump_note_source_external", [this, arg](const Json& a) { return jump_note_source_external(arg(a, 0)); });
  add_method("get_notes_snapshot", [this](const Json&) { return get_notes_snapshot(); });
}

Json OvranaWindowApi::open_notes_companion() {
  // shared_from_this requires the api to be owned by a std::shared_ptr; otherwise the call throws
  // std::bad_weak_ptr.
  return notes_.open_notes_companion(shared_from_this(), window(), runtime_base_url());
}

Json OvranaWindowApi::get_notes_snapshot() { return notes_main_page::get_notes_snapshot(window().get()); }

Json OvranaWindowApi::jump_note_source_external(const Json& payload) {
  return notes_main_page::jump_note_source_external(window().get(), payload);
}

void OvranaWindowApi::bind(std::shared_ptr<window_host::Window> window, const std::string& runtime_base_url) {
  std::lock_guard lock(mutex_);
  window_ = std::move(window);
  // An empty URL returns here and leaves the earlier value in place. Only a blank one resets it to
  // the default.
  if (runtime_base_url.empty()) return;
  const std::string trimmed = ascii_text::trim(runtime_base_url);
  runtime_base_url_ = trimmed.empty() ? config::DEFAULT_OVRANA_URL : trimmed;
}

std::shared_ptr<window_host::Window> OvranaWindowApi::window() const {
  std::lock_guard lock(mutex_);
  return window_;
}

std::string OvranaWindowApi::runtime_base_url() const {
  std::lock_guard lock(mutex_);
  return runtime_base_url_;
}

Json OvranaWindowApi::log_auth_trace(const Json& message) {
  try {
    std::string text = settings::to_trimmed_text(message);
    // Example: a message of 900 code points is logged as its first 800 followed by "...".
    if (const auto kept = longer_than(text, kTraceLimit)) text = *kept + "...";
    log::timed_line("OvranaAuthTrace", text);
    return ok();
  } catch (const std::exception& e) {
    return failed(e.what());
  }
}

Json OvranaWindowApi::escape_iframe_login_loop(const Json& url) {
  const auto win = window();
  if (!win) return failed("window not found");
  std::string target = settings::to_trimmed_text(url);
  // With no URL given, this navigates to the chat entry of the bound base, with a fresh timestamp.
  if (target.empty()) target = runtime::build_entry_url(runtime_base_url());
  log::line("[OvranaShell] escape iframe login loop -> top-level url=" + target);
  // attempt turns an exception from navigate into a failed status, and its text becomes the
  // answer's message.
  if (const Status navigated = background_steps::attempt([&] { win->navigate(target); }); !navigated)
    return failed(navigated.error);
  return {{"success", true}, {"url", target}};
}

Json OvranaWindowApi::close_window() {
  // The stop flag is set before any window is destroyed, so the polling work sees it first.
  app_state::STOP_POLL.set();
  const auto main = window();
  // The notes window is taken out of the companion first, so the companion no longer holds it once
  // it is destroyed.
  if (const auto notes = notes_.take_notes_window()) background_steps::guarded([&] { notes->destroy(); });
  // Each destroy step is guarded separately, so a failure in one does not stop the main window
  // from closing.
  background_steps::guarded([&] {
    if (const auto host = window_host::active_host()) {
      for (const auto& other : host->windows()) {
        if (other != main) other->destroy();
      }
    }
  });
  if (main) background_steps::guarded([&] { main->destroy(); });
  return ok();
}

Json OvranaWindowApi::minimize_window() {
  if (const auto win = window()) log_failure("minimize_window", window_operations::minimize(*win));
  return ok();
}

Json OvranaWindowApi::maximize_window() {
  const auto started = std::chrono::steady_clock::now();
  if (const auto win = window()) log_failure("maximize_window", window_operations::toggle_maximize(*win));
  // The timing is measured even when no window is bound, and then it covers only the lookup.
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.2f", ms);
  log::line(std::string("[OvranaUI] maximize_window done in ") + elapsed + "ms");
  return ok();
}

Json OvranaWindowApi::titlebar_double_click() {
  const auto win = window();
  // If wintitle does not handle the double click, or no window is bound, it falls back to the
  // maximize toggle.
  if (win && wintitle::titlebar_double_click(*win)) return ok();
  return maximize_window();
}

Json OvranaWindowApi::start_window_drag() {
  if (const auto win = window()) wintitle::start_window_drag(*win);
  return ok();
}

Json OvranaWindowApi::start_window_resize(const Json& edge) {
  const auto win = window();
  // The answer is false both when no window is bound and when the resize does not start.
  return {{"success", win && window_operations::start_resize(*win, settings::to_trimmed_text(edge))}};
}

Json OvranaWindowApi::get_preferred_model() {
  return {{"success", true}, {"model_id", settings::to_trimmed_text(cfg_.get("preferred_model_id"))}};
}

Json OvranaWindowApi::set_preferred_model(const Json& model_id) {
  const std::string wanted = settings::to_trimmed_text(model_id);
  // The settings are written only when the value changes, so repeated calls with the same model do
  // not rewrite the file.
  if (wanted != settings::to_trimmed_text(cfg_.get("preferred_model_id"))) {
    if (const Status saved = cfg_.set("preferred_model_id", wanted); !saved) throw std::runtime_error(saved.error);
  }
  return ok();
}

Json OvranaWindowApi::is_window_maximized() {
  const auto win = window();
  return {{"success", true}, {"maximized", win && wintitle::is_window_maximized(*win)}};
}

Json OvranaWindowApi::sync_window_state() {
  if (const auto win = window()) wintitle::sync_max_state(*win);
  return ok();
}

Json OvranaWindowApi::snap_window(const Json& mode) {
  const auto win = window();
  const std::string name = settings::to_trimmed_text(mode);
  // An empty mode snaps to "max".
  return {{"success", win && wintitle::snap_window(*win, name.empty() ? "max" : name)}};
}

}  // namespace ovrana
