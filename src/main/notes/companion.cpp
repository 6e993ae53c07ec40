/*
 * Manages the single notes companion window behind the bridge: opening or reusing it, closing it,
 * forwarding window operations to it, and keeping its pin and size in the settings. The window
 * lives in a shared slot guarded by the slot's own mutex. The setup is swapped whole under a
 * separate mutex, and each reader keeps the snapshot it took. Every operation answers JSON with
 * success and, on failure, a message.
 */
#include "main/notes/companion.h"

#include "core/local_port.h"
#include "core/settings_parse.h"
#include "desktop/wintitle/commands.h"
#include "main/background_steps.h"
#include "main/notes/prefill.h"
#include "main/notes/sizes.h"
#include "main/pages/filled_pages.h"
#include "main/pages/page_texts.h"
#include "main/window/bring_forward.h"
#include "main/window/creation.h"
#include "main/window/operations.h"
#include "platform/ascii_text.h"
#include "platform/log.h"
#include "server/server.h"

#include <algorithm>
#include <stdexcept>

namespace ovrana {

namespace {

using notes_window::notes_log;
using window_host::Window;
using WindowPtr = std::shared_ptr<Window>;

constexpr const char* kNotFound = "notes window not found";

Json ok() { return {{"success", true}}; }
Json failed(const std::string& message) { return {{"success", false}, {"message", message}}; }
// Turns a Status into the bridge answer, passing its error text on as the message.
Json answer(const Status& done) { return done ? ok() : failed(done.error); }

void store(config::Config& cfg, const std::string& key, const Json& value) {
  // A failed save is raised as an exception carrying the status error, so the caller never reaches
  // its success answer.
  if (const Status saved = cfg.set(key, value); !saved) throw std::runtime_error(saved.error);
}

// Writes the setting only when its stored value differs.
void store_if_changed(config::Config& cfg, const std::string& key, const Json& value) {
  // Skips the write when the stored value already equals the new one, so repeated identical bounds
  // leave the settings untouched.
  if (cfg.get(key) != value) store(cfg, key, value);
}

}  // namespace

// The pin starts from the stored setting and lives in a shared atomic that window closures can
// hold and read. The setup is a default Setup until configure replaces it.
NotesCompanion::NotesCompanion(config::Config& cfg)
    : cfg_(cfg),
      setup_(std::make_shared<const notes_window::Setup>()),
      pinned_(std::make_shared<std::atomic<bool>>(settings::truthy(cfg.get("notes_window_pinned")))) {}

void NotesCompanion::configure(notes_window::Setup setup) {
  std::lock_guard lock(setup_mutex_);
  // Replaces the pointer rather than the contents, so a snapshot already handed out by setup()
  // stays unchanged.
  setup_ = std::make_shared<const notes_window::Setup>(std::move(setup));
}

std::shared_ptr<const notes_window::Setup> NotesCompanion::setup() const {
  std::lock_guard lock(setup_mutex_);
  return setup_;
}

const std::string& NotesCompanion::notes_titlebar_js() {
  // The title bar script is copied once, on first use, however many threads ask at the same time.
  std::call_once(titlebar_once_, [this] { titlebar_js_ = pages::kNotesTitlebarJs; });
  return titlebar_js_;
}

// The caller holds slot_->mutex. A window counts as live only when it is set, not closed, and,
// while a host is active, still among that host's windows. Without an active host, a set window
// that is not closed is returned as is.
WindowPtr NotesCompanion::live_window_locked() const {
  const WindowPtr& win = slot_->window;
  if (!win || win->closed()) return nullptr;
  const auto host = window_host::active_host();
  if (!host) return win;
  const auto open = host->windows();
  return std::find(open.begin(), open.end(), win) != open.end() ? win : nullptr;
}

WindowPtr NotesCompanion::get_notes_window() {
  std::lock_guard lock(slot_->mutex);
  return live_window_locked();
}

WindowPtr NotesCompanion::take_notes_window() {
  std::lock_guard lock(slot_->mutex);
  // Empties the slot and hands the window over, so a second close finds no window and the closed
  // handler finds nothing to reset.
  return std::exchange(slot_->window, nullptr);
}

// Fails when no host is active. Each option refusal reported by window_creation::create_window is
// logged with its attempt number, counted from 1.
Result<WindowPtr> NotesCompanion::create_window(const notes_window::Setup& setup, window_host::WindowParams params,
                                                const window_host::WindowSetup& prepare) {
  const auto host = window_host::active_host();
  if (!host) return {.error = "no window host"};
  auto created = window_creation::create_window(
      *host, std::move(params), prepare, [&setup](int tried, const window_host::UnsupportedOption& refusal) {
        notes_log(setup,
                  "create_window refused options (attempt " + std::to_string(tried + 1) + "): " + refusal.what());
      });
  if (created) {
    // Logs the created window's own params, not the requested ones.
    const auto& used = (*created.value)->params();
    notes_log(setup, "create_window succeeded frameless=" + std::string(log::flag(used.frameless)) +
                         " bridge=" + log::flag(used.bridge != nullptr));
  }
  return created;
}

Json NotesCompanion::open_notes_companion(const std::shared_ptr<window_host::BridgeObject>& bridge,
                                          const WindowPtr& main, const std::string& runtime_base_url) {
  const auto setup = this->setup();
  const runtime::RuntimeOptions& options = setup->options;
  std::string base = ascii_text::trim(runtime_base_url);
  // A blank base URL falls back to the default service address before the notes_companion=1 entry
  // parameter is added.
  if (base.empty()) base = config::DEFAULT_OVRANA_URL;
  const std::string notes_url = runtime::build_entry_url(base, {{"notes_companion", 1}});
  bool local_mode = settings::off_word(cfg_.get("notes_local_mode"));
  // A persistent outer shell overrides the setting, so the bootstrap page is used.
  if (local_mode && options.PERSISTENT_OUTER_SHELL) {
    local_mode = false;
    notes_log(*setup, "force notes_local_mode disabled under persistent outer shell");
  }
  notes_log(*setup, "open request url=" + notes_url + " mode=" + runtime::window_mode_name(options.WINDOW_MODE) +
                        " frameless=" + log::flag(options.USE_FRAMELESS));
  // The slot lock is held through the whole open. Two concurrent requests therefore cannot both
  // create a window: the second waits and then reuses the first.
  std::lock_guard lock(slot_->mutex);
  return open_locked(bridge, main, notes_url, local_mode);
}

Json NotesCompanion::open_locked(const std::shared_ptr<window_host::BridgeObject>& bridge, const WindowPtr& main,
                                 const std::string& notes_url, bool local_mode) {
  const auto setup = this->setup();
  // A live window is only brought forward and given the current pin again; this request's URL and
  // mode are not applied to it.
  if (const auto existing = live_window_locked()) {
    notes_log(*setup, "reuse existing notes window");
    bring_forward(*existing);
    background_steps::guarded([&] { return setup->chrome.set_window_topmost(*existing, pinned_->load()); });
    return {{"success", true}, {"reused", true}};
  }

  // The size comes from the stored width and height, which set_notes_window_bounds keeps up to
  // date.
  const notes_sizes::Size size =
      notes_sizes::opening_size(cfg_.get("notes_window_width"), cfg_.get("notes_window_height"));
  notes_log(*setup, "create notes window size=" + std::to_string(size.width) + "x" + std::to_string(size.height));
  // The shell HTML is handed to the local server before the window that loads /oc/notes-shell is
  // created. It is either the static local shell or the bootstrap page filled with the notes URL.
  if (local_mode) {
    server::set_notes_shell_html(pages::kNotesShellHtml);
    notes_log(*setup, "notes_local_mode enabled: use local notes shell via localhost");
  } else {
    server::set_notes_shell_html(filled_pages::notes_bootstrap_page(setup->bootstrap_variant, notes_url));
  }

  // One Opening is shared by the shown and loaded handlers and the startup thread; it carries the
  // URL, mode, scripts and pin reader they use.
  auto opening = std::make_shared<notes_window::Opening>();
  opening->notes_url = notes_url;
  opening->local_mode = local_mode;
  opening->titlebar_js = notes_titlebar_js();
  // The prefill is built from the main window's notes content. Any throw or failure falls back to
  // the no-op script, so the window still opens.
  const Status prefilled = background_steps::attempt([&] {
    opening->prefill_js = notes_prefill::build_notes_prefill_startup_js(
        notes_prefill::extract_notes_bundle_from_main_for_prefill(main.get()));
  });
  if (!prefilled) {
    notes_log(*setup, "prefill builder failed: " + prefilled.error + "; fallback noop");
    opening->prefill_js = notes_prefill::kNoopScript;
  }
  // The in-memory pin is the setting: both change together and the file is never reloaded.
  opening->pinned_setting = [pinned = pinned_] { return pinned->load(); };

  window_host::WindowParams params;
  params.title = "Ovrana Notes";
  params.url = local_base_url() + "/oc/notes-shell";
  params.width = size.width;
  params.height = size.height;
  params.min_width = 360;
  params.min_height = 500;
  params.resizable = true;
  // The notes window always wears the custom title bar; the window manager's
  // frame on top of it would show two bars.
  params.frameless = true;
  params.text_select = true;
  params.bridge = bridge;
  // Bridge origins are copied from the main window when there is one; otherwise they come from the
  // setup.
  params.bridge_origins = main ? main->params().bridge_origins : setup->bridge_origins;
  // A move started by every press would swallow the title bar's button clicks.
  params.drag_by_content = false;
  params.background_color = "#050505";

  auto flags = std::make_shared<notes_window::WindowFlags>();
  // Handlers are bound in the prepare callback and hold the window only weakly, so no handler
  // keeps a closed window alive.
  const auto opened = create_window(*setup, params, [&](Window& created) {
    const std::weak_ptr<Window> weak = created.shared_from_this();
    created.on_shown([weak, setup, opening, flags] {
      if (const auto shown = weak.lock()) notes_window::on_notes_shown(shown, setup, opening, flags);
    });
    created.on_loaded([weak, setup, opening](const window_host::LoadResult&) {
      if (const auto loaded = weak.lock()) notes_window::on_notes_loaded(loaded, setup, opening);
    });
    // The close handler matches on uid, so a late close of an older window leaves a newer window
    // in the slot untouched.
    created.on_closed([slot = slot_, setup, uid = created.uid()] {
      notes_log(*setup, "event closed");
      std::lock_guard closing(slot->mutex);
      if (slot->window && slot->window->uid() == uid) slot->window.reset();
    });
  });
  if (!opened) {
    notes_log(*setup, "open failed error=" + opened.error);
    return failed(opened.error);
  }
  const WindowPtr win = *opened.value;
  // Stored while the slot lock taken in open_notes_companion is still held.
  slot_->window = win;
  notes_log(*setup, "notes window handlers bound");
  // on_notes_shown also runs once on a daemon thread, whether or not the shown event fires. Both
  // runs share the same flags object.
  background_steps::start([win, setup, opening, flags] { notes_window::on_notes_shown(win, setup, opening, flags); });
  return {{"success", true}, {"reused", false}};
}

Json NotesCompanion::close_notes_window() {
  // The window is taken out before destroy runs, so the slot is empty even if destroy fails. The
  // answer is success even when no window was open.
  if (const auto win = take_notes_window()) background_steps::guarded([&] { win->destroy(); });
  return ok();
}

// Runs the operation on the live notes window, or answers "notes window not found" when there is
// none. The slot lock is already released when the operation runs.
template <typename Operation>
Json NotesCompanion::on_notes_window(Operation&& operation) {
  const auto win = get_notes_window();
  return win ? operation(*win) : failed(kNotFound);
}

Json NotesCompanion::minimize_notes_window() {
  return on_notes_window([](Window& win) { return answer(window_operations::minimize(win)); });
}

Json NotesCompanion::maximize_notes_window() {
  return on_notes_window([](Window& win) { return answer(window_operations::toggle_maximize(win)); });
}

Json NotesCompanion::start_notes_window_drag() {
  return on_notes_window([](Window& win) {
    wintitle::start_window_drag(win);
    return ok();
  });
}

// The edge name is passed on as trimmed text; start_resize's result becomes the success value.
Json NotesCompanion::start_notes_window_resize(const Json& edge) {
  const std::string name = settings::to_trimmed_text(edge);
  return on_notes_window([&name](Window& win) {
    return Json{{"success", window_operations::start_resize(win, name)}};
  });
}

// Always succeeds; a missing window reads as not maximized.
Json NotesCompanion::is_notes_window_maximized() {
  const auto win = get_notes_window();
  return {{"success", true}, {"maximized", win && wintitle::is_window_maximized(*win)}};
}

Json NotesCompanion::sync_notes_window_state() {
  return on_notes_window([](Window& win) {
    wintitle::sync_max_state(win);
    return ok();
  });
}

Json NotesCompanion::is_notes_window_pinned() { return {{"success", true}, {"pinned", pinned_->load()}}; }

// Flips the in-memory pin, saves it, then applies it to a live window. Without a window, only the
// pin and its setting change.
Json NotesCompanion::toggle_notes_pin() {
  const auto win = get_notes_window();
  const bool pinned = !pinned_->load();
  pinned_->store(pinned);
  store(cfg_, "notes_window_pinned", pinned);
  if (win) background_steps::guarded([&] { return setup()->chrome.set_window_topmost(*win, pinned); });
  return {{"success", true}, {"pinned", pinned}};
}

// reported_bounds turns unusable values into "invalid bounds". Accepted values are saved only when
// changed and are echoed back.
Json NotesCompanion::set_notes_window_bounds(const Json& width, const Json& height) {
  const auto bounds = notes_sizes::reported_bounds(width, height);
  if (!bounds) return failed("invalid bounds");
  store_if_changed(cfg_, "notes_window_width", bounds->width);
  store_if_changed(cfg_, "notes_window_height", bounds->height);
  return {{"success", true}, {"width", bounds->width}, {"height", bounds->height}};
}

}  // namespace ovrana
