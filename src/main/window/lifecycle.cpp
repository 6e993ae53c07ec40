#include "main/window/lifecycle.h"

#include "core/app_state.h"
#include "core/local_port.h"
#include "desktop/wintitle/commands.h"
#include "desktop/wintitle/surface.h"
#include "desktop/wintitle/wintitle.h"
#include "main/background_steps.h"
#include "main/pages/page_texts.h"
#include "platform/ascii_text.h"
#include "platform/log.h"
#include "platform/url.h"

#include <chrono>
#include <exception>
#include <vector>

namespace ovrana::window_lifecycle {

namespace {

using background_steps::after;
using background_steps::guarded;
using background_steps::sleep_ms;
using background_steps::start;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using WindowPtr = std::shared_ptr<Window>;

constexpr int kTitlebarHeight = 36;
constexpr long kCoverHideDelayMs = 260;

long long wall_ms(std::chrono::system_clock::time_point since) {
  return std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now() - since).count();
}
long long mono_ms(Clock::time_point since) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - since).count();
}

bool has_title_bar(Window& win) {
  try {
    return win.evaluate_js("!!(document.getElementById('oc-boot-bar') || document.getElementById('oc-titlebar'))") ==
           true;
  } catch (...) {
    return false;
  }
}

void ensure_resizable_retry(WindowPtr win, NativeChrome chrome) {
  for (int attempt = 0; attempt < 80; ++attempt) {
    if (guarded([&] { return chrome.ensure_resizable_frame(*win); })) {
      guarded([&] { return chrome.force_frame_refresh(*win); });
      return;
    }
    sleep_ms(30);
  }
}

// Waits up to 110 tries for the page's own bar, then applies the chrome anyway.
void apply_custom_chrome_retry(WindowPtr win, NativeChrome chrome) {
  for (int attempt = 0; attempt < 140; ++attempt) {
    if (attempt < 110 && !has_title_bar(*win)) {
      sleep_ms(30);
      continue;
    }
    if (guarded([&] { return chrome.enable_custom_chrome(*win); })) {
      guarded([&] { return chrome.force_frame_refresh(*win); });
      if (attempt < 6) {
        sleep_ms(40);
        guarded([&] { return chrome.force_frame_refresh(*win); });
      }
      return;
    }
    sleep_ms(30);
  }
}

void navigate_once(WindowPtr win, const Context& context) {
  sleep_ms(220);
  if (!app_state::NAV_STARTED.try_set()) return;
  const NativeChrome& chrome = context.chrome;
  guarded([&] { return chrome.force_frame_refresh(*win); });
  guarded([&] { return chrome.ensure_resizable_frame(*win); });
  guarded([&] { return chrome.nudge_window_size(*win); });
  guarded([&] { return chrome.force_frame_refresh(*win); });
  runtime::ExtraQuery extra;
  if (context.iframe_shell_enabled) extra.emplace_back("oc_iframe_content", 1);
  const std::string entry = runtime::_build_entry_url(context.runtime_base_url, extra);
  guarded([&] { win->navigate(entry); });
}

void chrome_fan_out(const WindowPtr& win, const Context& context) {
  const NativeChrome chrome = context.chrome;
  if (context.options.WINDOW_MODE == "frameless") {
    after(120, [win, chrome] { chrome.sync_max_state(*win); });
    after(220, [win, chrome] { chrome.force_frame_refresh(*win); });
    after(260, [win, chrome] {
      guarded([&] { return chrome.enforce_borderless_chrome(*win); });
      chrome.force_frame_refresh(*win);
    });
  } else if (context.options.WINDOW_MODE == "custom") {
    after(180, [win, chrome] { chrome.force_frame_refresh(*win); });
    after(240, [win, chrome] {
      guarded([&] { return chrome.ensure_resizable_frame(*win); });
      chrome.force_frame_refresh(*win);
    });
    after(220, [win, chrome] {
      guarded([&] { return chrome.enable_custom_chrome(*win); });
      chrome.force_frame_refresh(*win);
    });
  }
}

void stabilize_first_layout(WindowPtr win, NativeChrome chrome) {
  sleep_ms(200);
  guarded([&] { return chrome.force_frame_refresh(*win); });
  sleep_ms(100);
  guarded([&] { return chrome.nudge_window_size(*win); });
  guarded([&] { return chrome.force_frame_refresh(*win); });
  sleep_ms(120);
  guarded([&] { return chrome.nudge_window_size(*win); });
  guarded([&] { return chrome.force_frame_refresh(*win); });
  guarded([&] { return chrome.sync_max_state(*win); });
}

struct LoadTimes {
  std::chrono::system_clock::time_point wall;
  Clock::time_point mono;
};

void _sync_cookies(WindowPtr win, std::shared_ptr<const Context> context, std::string href, LoadTimes began) {
  log::line("[OvranaLoad] sync_cookies begin href=" + href);
  sleep_ms(2000);
  log::line("[OvranaLoad] sync_cookies after wait 2000ms");
  bool cookie_read = false;
  try {
    const Json cookie = win->evaluate_js("String(document.cookie || '')");
    log::line("[OvranaLoad] cookie length=" +
              std::to_string(cookie.is_string() ? cookie.get_ref<const std::string&>().size() : 0));
    cookie_read = true;
  } catch (const std::exception& e) {
    log::line(std::string("[OvranaLoad] cookie read failed: ") + e.what());
  }
  if (cookie_read) {
    if (!app_state::POLL_STARTED.try_set()) {
      log::line("[OvranaLoad] poll already started");
    } else {
      log::line("[OvranaNav] bootstrap done in " + std::to_string(wall_ms(began.wall)) + "ms href=" + href +
                " loaded_to_done=" + std::to_string(mono_ms(began.mono)) + "ms");
      guarded([&] { context->start_tunnel(context->registry, context->agent_token, context->service_base_url()); });
    }
  }
  app_state::detail::release_bootstrap_slot();
}

}  // namespace

NativeChrome wintitle_chrome() {
  return {
      .install = [](Window& w, bool emulate_snap) { wintitle::install(w, emulate_snap); },
      .enforce_borderless_chrome = [](Window& w) { return wintitle::enforce_borderless_chrome(w); },
      .force_frame_refresh = [](Window& w) { return wintitle::force_frame_refresh(w); },
      .ensure_resizable_frame = [](Window& w) { return wintitle::ensure_resizable_frame(w); },
      .enable_custom_chrome = [](Window& w) { return wintitle::enable_custom_chrome(w); },
      .nudge_window_size = [](Window& w) { return wintitle::nudge_window_size(w); },
      .sync_max_state = [](Window& w) { return wintitle::sync_max_state(w); },
      .set_webview_dark_background = [](Window& w) { return wintitle::set_webview_dark_background(w, 5, 5, 5); },
      .install_navigation_cover =
          [](Window& w) { return wintitle::install_navigation_cover(w, kTitlebarHeight, 5, 5, 5, kCoverHideDelayMs); },
      .release_navigation_cover = [](Window& w, bool hide) { return wintitle::release_navigation_cover(w, hide); },
      .set_window_topmost = [](Window& w, bool enabled) { return wintitle::set_window_topmost(w, enabled); },
  };
}

std::string model_sync_script() { return std::string(pages::kModelSyncJs); }

std::string href_of(Window& win) {
  try {
    const Json value = win.evaluate_js("location.href");
    return value.is_string() ? value.get<std::string>() : "";
  } catch (...) {
    return "";
  }
}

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
  if (!context.options.USE_CUSTOM_TITLEBAR) return;
  guarded([&] { win.add_document_script(context.titlebar_script); });
  guarded([&] { win.add_document_script(context.early_page_script); });
  if (context.options.WINDOW_MODE == "custom" && !context.page_patch_script.empty())
    guarded([&] { win.add_document_script(context.page_patch_script); });
}

void set_agent_cookie(Window& win, const Context& context) {
  std::vector<std::string> hosts{ascii_text::to_lower(context.runtime_host)};
  const std::string service_host = url::host(context.service_base_url());
  if (!service_host.empty() && service_host != hosts.front()) hosts.push_back(service_host);
  for (const auto& host : hosts) {
    if (!host.empty()) guarded([&] { win.set_cookie(host, "ovranacode_agent", context.agent_token); });
  }
}

void hook(Window& win, std::shared_ptr<const Context> context) {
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
  guarded([&] { chrome.install(*win, options.USE_FRAMELESS); });
  if (options.USE_FRAMELESS) {
    after(60, [win, chrome] {
      guarded([&] { return chrome.enforce_borderless_chrome(*win); });
      chrome.force_frame_refresh(*win);
    });
  }
  after(0, [win, chrome] { chrome.set_webview_dark_background(*win); });
  if (context.native_navigation_cover) {
    after(0, [win, chrome] { chrome.install_navigation_cover(*win); });
    log::line("[OvranaNav] native navigation cover enabled");
  } else {
    log::line("[OvranaNav] native navigation cover disabled (using JS veil only)");
  }
  if (options.WINDOW_MODE == "custom") {
    start([win, chrome] { ensure_resizable_retry(win, chrome); });
    start([win, chrome] { apply_custom_chrome_retry(win, chrome); });
  }
  {
    std::lock_guard lock(app_state::RUNTIME_STARTUP_ASSERT_LOCK);
    app_state::RUNTIME_STARTUP_ASSERTED.set();
  }
  if (app_state::NAV_STARTED.is_set()) return;
  if (options.PERSISTENT_OUTER_SHELL) {
    app_state::NAV_STARTED.set();
    log::line("[OvranaShell] persistent outer shell enabled; skip top-level navigation to " +
              runtime::_build_entry_url(context.runtime_base_url));
    return;
  }
  start([win, context] { navigate_once(win, context); });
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
  const std::string page_host = url::host(href);
  const bool runtime_page = !context->runtime_host.empty() && ascii_text::to_lower(context->runtime_host) == page_host;
  const bool real_document = !href.empty() && href != "about:blank";

  if (options.USE_CUSTOM_TITLEBAR) {
    guarded([&] { return context->chrome.release_navigation_cover(*win, real_document); });
    phase("release_navigation_cover done");
  }
  const bool hide_deferred = options.USE_CUSTOM_TITLEBAR && runtime_page && real_document;
  if (hide_deferred) {
    phase("doc-boot hide deferred");
  } else if (options.USE_CUSTOM_TITLEBAR) {
    try {
      win->evaluate_js(hide_doc_boot_call("native-loaded"));
      log::line("[OvranaNav] doc-boot hidden at loaded href=" + href);
      phase("doc-boot hidden");
    } catch (const std::exception& e) {
      log::line("[OvranaNav] doc-boot hide failed href=" + href + " err=" + e.what());
    }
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
  chrome_fan_out(win, *context);
  if (options.USE_CUSTOM_TITLEBAR && app_state::FIRST_LAYOUT_NUDGED.try_set())
    start([win, chrome = context->chrome] { stabilize_first_layout(win, chrome); });
  guarded([&] { win->evaluate_js(model_sync_script()); });

  const auto hide_deferred_doc_boot = [&] {
    if (!hide_deferred) return;
    try {
      win->evaluate_js(hide_doc_boot_call("runtime-ready"));
      log::line("[OvranaNav] doc-boot hidden at runtime-ready href=" + href);
      phase("doc-boot hidden (late)");
    } catch (const std::exception& e) {
      log::line("[OvranaNav] doc-boot late hide failed href=" + href + " err=" + e.what());
    }
  };
  if (!app_state::detail::acquire_bootstrap_slot()) {
    log::line("[OvranaNav] bootstrap slot busy, skip in " + std::to_string(wall_ms(began.wall)) + "ms href=" + href);
    // The page that holds the slot hid only its own overlay; this one would stay covered for good.
    hide_deferred_doc_boot();
    return;
  }
  hide_deferred_doc_boot();
  try {
    win->evaluate_js(registration_script(context->agent_token, context->tools, local_port()));
  } catch (const std::exception& e) {
    // Freed before the line, so whoever reads the line finds the slot free.
    app_state::detail::release_bootstrap_slot();
    log::line(std::string("[OvranaLoad] registration script failed: ") + e.what());
    return;
  }
  start([win, context, href, began] { _sync_cookies(win, context, href, began); });
}

}  // namespace ovrana::window_lifecycle
