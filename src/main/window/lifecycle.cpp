/*
 * Drives the main window through its shown event and each page load. Shown installs the native
 * chrome, starts the retried custom-mode steps, marks the startup scripts asserted and navigates
 * once to the entry URL. Each load releases the navigation cover and hides or defers the boot
 * overlay. On a runtime-host page it also fans out the chrome steps, and the load that holds the
 * bootstrap slot registers the agent and starts the tunnel from a background thread. Shared
 * app_state flags make these steps happen once.
 */
#include "main/window/lifecycle.h"

#include "core/app_state.h"
#include "core/local_port.h"
#include "main/background_steps.h"
#include "main/pages/page_texts.h"
#include "platform/ascii_text.h"
#include "platform/log.h"
#include "platform/url.h"

#include <chrono>
#include <vector>

namespace ovrana::window_lifecycle {

namespace {

using background_steps::after;
using background_steps::attempt;
using background_steps::guarded;
using background_steps::pause;
using background_steps::start;
using window_chrome::NativeChrome;
using window_chrome::step_then_refresh_after;
using Clock = std::chrono::steady_clock;
using WindowPtr = std::shared_ptr<Window>;

long long wall_ms(std::chrono::system_clock::time_point since) {
  return std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now() - since).count();
}
long long mono_ms(Clock::time_point since) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - since).count();
}

// The early page script's boot bar, or the title bar that replaces it.
bool has_title_bar(Window& win) {
  // The result is compared with true, so anything other than a boolean true counts as no bar.
  return guarded([&] {
    return win.evaluate_js("!!(document.getElementById('oc-boot-bar') || document.getElementById('oc-titlebar'))") ==
           true;
  });
}

void navigate_to_entry(const WindowPtr& win, const Context& context) {
  // Before the first navigation the frame gets a repaint, the resizable frame, a size nudge and a
  // second repaint after the nudge. The entry URL gains oc_iframe_content=1 when the iframe shell
  // is enabled.
  window_chrome::navigate_once(*win, context.chrome, context.timings.first_navigation_delay, app_state::NAV_STARTED,
                               {&NativeChrome::force_frame_refresh, &NativeChrome::ensure_resizable_frame,
                                &NativeChrome::nudge_window_size, &NativeChrome::force_frame_refresh},
                               [&context] {
                                 runtime::ExtraQuery extra;
                                 if (context.iframe_shell_enabled) extra.emplace_back("oc_iframe_content", 1);
                                 return runtime::build_entry_url(context.runtime_base_url, extra);
                               });
}

// Queues the mode's chrome steps at their delays after a runtime page loads; with the defaults,
// frameless syncs the maximised state at 120 ms, repaints at 220 ms and strips the border at 260
// ms. Other window modes queue nothing. The chrome is copied so each queued lambda holds its own.
void chrome_fan_out(const WindowPtr& win, const Context& context) {
  const NativeChrome chrome = context.chrome;
  const Timings& timings = context.timings;
  if (context.options.WINDOW_MODE == runtime::WindowMode::Frameless) {
    after(timings.frameless_sync_delay, [win, chrome] { chrome.sync_max_state(*win); });
    after(timings.frameless_refresh_delay, [win, chrome] { chrome.force_frame_refresh(*win); });
    step_then_refresh_after(timings.frameless_borderless_delay, win, chrome, &NativeChrome::enforce_borderless_chrome);
  } else if (context.options.WINDOW_MODE == runtime::WindowMode::Custom) {
    after(timings.custom_refresh_delay, [win, chrome] { chrome.force_frame_refresh(*win); });
    step_then_refresh_after(timings.custom_resizable_delay, win, chrome, &NativeChrome::ensure_resizable_frame);
    step_then_refresh_after(timings.custom_chrome_delay, win, chrome, &NativeChrome::enable_custom_chrome);
  }
}

// Runs on its own thread for the first runtime page only: a repaint, then twice a size nudge
// followed by a repaint, and finally the maximised state synced. With the default pauses the
// nudges start about 300 ms and 420 ms in, plus the time the steps themselves take.
void stabilize_first_layout(Window& win, const NativeChrome& chrome, const std::array<milliseconds, 3>& pauses) {
  pause(pauses[0]);
  guarded([&] { return chrome.force_frame_refresh(win); });
  for (const milliseconds before_nudge : {pauses[1], pauses[2]}) {
    pause(before_nudge);
    guarded([&] { return chrome.nudge_window_size(win); });
    guarded([&] { return chrome.force_frame_refresh(win); });
  }
  guarded([&] { return chrome.sync_max_state(win); });
}

// Where the loaded handler hides the early page script's overlay, as its log lines say.
struct DocBootHide {
  const char* reason;     // handed to the page
  const char* moment;     // "hidden at <moment>"
  const char* phase;      // the timing line's tag
  const char* failed_as;  // "doc-boot <failed_as> href=..."
};
// kAtLoaded hides the overlay at the load itself. kAtRuntimeReady is for a runtime page whose hide
// waits for the bootstrap slot decision.
constexpr DocBootHide kAtLoaded{"native-loaded", "loaded", "doc-boot hidden", "hide failed"};
constexpr DocBootHide kAtRuntimeReady{"runtime-ready", "runtime-ready", "doc-boot hidden (late)", "late hide failed"};

struct LoadTimes {
  std::chrono::system_clock::time_point wall;
  Clock::time_point mono;
};

// Waits cookie_sync_wait (2 s by default) after the registration, then reads document.cookie,
// which is used only to log its length. A successful read starts the tunnel the first time
// POLL_STARTED is set, and a failed read starts nothing. The bootstrap slot is released on every
// path, so a later runtime load can take it.
void sync_cookies(const WindowPtr& win, const Context& context, const std::string& href, LoadTimes began) {
  log::line("[OvranaLoad] sync_cookies begin href=" + href);
  const milliseconds wait = context.timings.cookie_sync_wait;
  pause(wait);
  log::line("[OvranaLoad] sync_cookies after wait " + std::to_string(wait.count()) + "ms");
  Json cookie;
  const Status read = attempt([&] { cookie = win->evaluate_js("String(document.cookie || '')"); });
  if (read) {
    log::line("[OvranaLoad] cookie length=" +
              std::to_string(cookie.is_string() ? cookie.get_ref<const std::string&>().size() : 0));
  } else {
    log::line("[OvranaLoad] cookie read failed: " + read.error);
  }
  if (read) {
    // try_set succeeds for one caller only, so a reload after the tunnel has started logs this
    // line and skips the start.
    if (!app_state::POLL_STARTED.try_set()) {
      log::line("[OvranaLoad] poll already started");
    } else {
      log::line("[OvranaNav] bootstrap done in " + std::to_string(wall_ms(began.wall)) + "ms href=" + href +
                " loaded_to_done=" + std::to_string(mono_ms(began.mono)) + "ms");
      guarded([&] { context.start_tunnel(context.registry, context.agent_token, context.service_base_url()); });
    }
  }
  app_state::detail::release_bootstrap_slot();
}

}  // namespace

std::string model_sync_script() { return std::string(pages::kModelSyncJs); }

std::string href_of(Window& win) {
  std::string href;
  guarded([&] {
    const Json value = win.evaluate_js("location.href");
    if (value.is_string()) href = value.get<std::string>();
  });
  return href;
}

// Wraps the call in a self-calling function that returns true whether or not the page defines
// __ocHideDocBoot. The reason is escaped as a JSON string literal.
std::string hide_doc_boot_call(const std::string& reason) {
  return "(function(){if(typeof window.__ocHideDocBoot==='function'){window.__ocHideDocBoot(" +
         pages::json_string_literal(reason) + ");}return true;})()";
}

std::string registration_script(const std::string& agent_token, const Json& tools, int local_port) {
  Json body = Json::object();
  body["token"] = agent_token;
  body["callback_url"] = "http://localhost:" + std::to_string(local_port);
  body["tools"] = tools;
  return pages::fill_placeholders(pages::kAgentRegisterJs,
                                  {{"__OC_AGENT_TOKEN__", pages::json_string_literal(agent_token)},
                                   {"__OC_REGISTER_BODY__", pages::json_string_literal(body.dump(
                                                                -1, ' ', false, Json::error_handler_t::replace))}});
}

void register_startup_scripts(Window& win, const Context& context) {
  // Without the custom title bar no script is registered. The patch script is added only in custom
  // mode and only when the build has one.
  if (!context.options.USE_CUSTOM_TITLEBAR) return;
  guarded([&] { win.add_document_script(context.titlebar_script); });
  guarded([&] { win.add_document_script(context.early_page_script); });
  if (context.options.WINDOW_MODE == runtime::WindowMode::Custom && !context.page_patch_script.empty())
    guarded([&] { win.add_document_script(context.page_patch_script); });
}

void set_agent_cookie(Window& win, const Context& context) {
  // The runtime host is lowercased. The service host is added only when it is non-empty and
  // differs from it, and any empty host is skipped.
  std::vector<std::string> hosts{ascii_text::to_lower(context.runtime_host)};
  const std::string service_host = url::host(context.service_base_url());
  if (!service_host.empty() && service_host != hosts.front()) hosts.push_back(service_host);
  for (const auto& host : hosts) {
    if (!host.empty()) guarded([&] { win.set_cookie(host, "ovranacode_agent", context.agent_token); });
  }
}

void hook(Window& win, std::shared_ptr<const Context> context) {
  // The handlers hold only a weak pointer, so they never keep the window alive, and an event after
  // the window is gone does nothing. The shared context lives as long as the handlers.
  std::weak_ptr<Window> weak = win.shared_from_this();
  win.on_shown([weak, context] {
    if (const auto shown = weak.lock()) on_shown(shown, *context);
  });
  win.on_loaded([weak, context](const window_host::LoadResult&) {
    if (const auto loaded = weak.lock()) on_loaded(loaded, context);
  });
}

void on_shown(const std::shared_ptr<Window>& win, const Context& context) {
  const auto& options = context.options;
  if (!options.USE_CUSTOM_TITLEBAR) return;
  const NativeChrome chrome = context.chrome;
  const Timings& timings = context.timings;
  window_chrome::install_at_shown(win, chrome, options.USE_FRAMELESS, timings.borderless_delay);
  if (context.native_navigation_cover) {
    after(milliseconds::zero(), [win, chrome] { chrome.install_navigation_cover(*win); });
    log::line("[OvranaNav] native navigation cover enabled");
  } else {
    log::line("[OvranaNav] native navigation cover disabled (using JS veil only)");
  }
  // With the defaults, custom mode retries the resizable frame up to 80 times and the custom
  // chrome up to 140 times. The custom chrome looks for the page's title bar during its first 110
  // attempts, and each retry runs on its own thread.
  if (options.WINDOW_MODE == runtime::WindowMode::Custom) {
    start([win, chrome, retry = timings.resizable_frame] {
      window_chrome::retry_step(*win, chrome, &NativeChrome::ensure_resizable_frame, retry);
    });
    start([win, chrome, retry = timings.custom_chrome] {
      window_chrome::retry_step(*win, chrome, &NativeChrome::enable_custom_chrome, retry, has_title_bar);
    });
  }
  {
    std::lock_guard lock(app_state::RUNTIME_STARTUP_ASSERT_LOCK);
    app_state::RUNTIME_STARTUP_ASSERTED.set();
  }
  // A navigation already started elsewhere skips this one. A persistent outer shell also skips it
  // but still sets NAV_STARTED, so no later shown event navigates.
  if (app_state::NAV_STARTED.is_set()) return;
  if (options.PERSISTENT_OUTER_SHELL) {
    app_state::NAV_STARTED.set();
    log::line("[OvranaShell] persistent outer shell enabled; skip top-level navigation to " +
              runtime::build_entry_url(context.runtime_base_url));
    return;
  }
  start([win, context] { navigate_to_entry(win, context); });
}

void on_loaded(const std::shared_ptr<Window>& win, const std::shared_ptr<const Context>& context) {
  const LoadTimes began{std::chrono::system_clock::now(), Clock::now()};
  const auto phase = [&began](const std::string& tag) {
    log::line("[OvranaLoad] " + tag + " +" + std::to_string(mono_ms(began.mono)) + "ms");
  };
  const auto& options = context->options;
  phase("on_loaded enter");
  const std::string href = href_of(*win);
  log::line("[OvranaNav] loaded href=" + href);
  const auto hide_doc_boot = [&](const DocBootHide& at) {
    const Status hidden = attempt([&] { win->evaluate_js(hide_doc_boot_call(at.reason)); });
    if (!hidden) {
      log::line(std::string("[OvranaNav] doc-boot ") + at.failed_as + " href=" + href + " err=" + hidden.error);
      return;
    }
    log::line(std::string("[OvranaNav] doc-boot hidden at ") + at.moment + " href=" + href);
    phase(at.phase);
  };

  const std::string page_host = url::host(href);
  // A runtime page is one whose host equals the lowercased runtime host, so an empty runtime host
  // matches no page.
  const bool runtime_page = !context->runtime_host.empty() && ascii_text::to_lower(context->runtime_host) == page_host;
  // An unreadable href or about:blank counts as no real document, and the cover's hide flag is
  // passed as false.
  const bool real_document = !href.empty() && href != "about:blank";

  if (options.USE_CUSTOM_TITLEBAR) {
    guarded([&] { return context->chrome.release_navigation_cover(*win, real_document); });
    phase("release_navigation_cover done");
  }
  // A real runtime page keeps its overlay until the bootstrap slot decision below. Every other
  // page under the custom title bar is unhidden at once.
  const bool hide_deferred = options.USE_CUSTOM_TITLEBAR && runtime_page && real_document;
  if (hide_deferred) {
    phase("doc-boot hide deferred");
  } else if (options.USE_CUSTOM_TITLEBAR) {
    hide_doc_boot(kAtLoaded);
  }
  if (!runtime_page) {
    log::line("[OvranaNav] loaded skipped runtime_host=" + context->runtime_host + " href=" + href);
    phase("skip non-runtime host");
    return;
  }
  if (options.USE_CUSTOM_TITLEBAR) {
    phase(app_state::RUNTIME_STARTUP_ASSERTED.is_set() ? "startup scripts already asserted"
                                                       : "startup scripts pending (shown)");
  }
  // The chrome fan-out runs on every runtime load. The layout stabilisation runs only on the
  // first, because FIRST_LAYOUT_NUDGED can be set only once.
  chrome_fan_out(win, *context);
  if (options.USE_CUSTOM_TITLEBAR && app_state::FIRST_LAYOUT_NUDGED.try_set())
    start([win, context] { stabilize_first_layout(*win, context->chrome, context->timings.first_layout_pauses); });
  guarded([&] { win->evaluate_js(model_sync_script()); });

  // Only one load at a time may register. The slot stays held until sync_cookies finishes or the
  // registration fails.
  if (!app_state::detail::acquire_bootstrap_slot()) {
    log::line("[OvranaNav] bootstrap slot busy, skip in " + std::to_string(wall_ms(began.wall)) + "ms href=" + href);
    // The page that holds the slot hid only its own overlay; this one would stay covered for good.
    if (hide_deferred) hide_doc_boot(kAtRuntimeReady);
    return;
  }
  // The overlay is hidden before the registration, so a failed registration still leaves the page
  // uncovered.
  if (hide_deferred) hide_doc_boot(kAtRuntimeReady);
  const Status registered =
      attempt([&] { win->evaluate_js(registration_script(context->agent_token, context->tools, local_port())); });
  if (!registered) {
    // Freed before the line, so whoever reads the line finds the slot free.
    app_state::detail::release_bootstrap_slot();
    log::line("[OvranaLoad] registration script failed: " + registered.error);
    return;
  }
  // The cookie wait and the tunnel start move to a thread so the loaded handler returns at once.
  // href and the start times are copied for its log lines.
  start([win, context, href, began] { sync_cookies(win, *context, href, began); });
}

}  // namespace ovrana::window_lifecycle
