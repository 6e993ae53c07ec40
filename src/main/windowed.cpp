/*
 * Runs the windowed client from start-up to process exit. It prepares start-up state, starts the
 * local server and the tray, fills the page texts kept in g_pages, builds the GTK host and the
 * main window, hooks the window's events and life cycle, binds the bridge, and then hands control
 * to the host's event loop. g_pages is written only in run(), before the window is created, and is
 * read later by the event handlers and by filled_pages(). Every exit from run() flushes stdout and
 * leaves through quick_exit: 1 for a failed server, window or loop, 0 after the loop returns.
 */
#include "main/windowed.h"

#include "core/agent_tunnel.h"
#include "core/app_paths.h"
#include "core/app_state.h"
#include "core/settings_parse.h"
#include "desktop/tray.h"
#include "desktop/winapi/gtk_backing.h"
#include "desktop/winapi/winapi.h"
#include "desktop/window_host/gtk_factory.h"
#include "main/assets/warm_start.h"
#include "main/instance_guard.h"
#include "main/pages/filled_pages.h"
#include "main/startup.h"
#include "main/window/api.h"
#include "main/window/hidden_renderer.h"
#include "main/window/lifecycle.h"
#include "main/window/main_window.h"
#include "main/window/titlebar_upkeep.h"
#include "platform/daemon_steps.h"
#include "platform/log.h"
#include "platform/private_folder.h"
#include "platform/url.h"
#include "server/server.h"
#include "tools/webview_render.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>

namespace ovrana::windowed {

namespace {

// The shown and loaded handlers read titlebar and page_patch from here on each event, so both must
// be filled before create_main_window runs.
FilledPages g_pages;

// The loading veil's text: `message.<member>` trimmed, else the fallback.
std::string veil_text(const Json& message, const char* member, const char* fallback) {
  // A message that is not an object, a missing member, or a value that trims to empty all give the
  // fallback; {"bootstrap": "  "} therefore still shows the fallback text.
  if (!message.is_object() || !message.contains(member)) return fallback;
  const std::string text = settings::to_trimmed_text(message.at(member));
  return text.empty() ? fallback : text;
}

// Copies both scripts on each call, so each background step gets strings of its own.
titlebar_upkeep::Scripts upkeep_scripts() { return {.titlebar = g_pages.titlebar, .page_patch = g_pages.page_patch}; }

void hook_events(window_host::Window& window, runtime::WindowMode window_mode, const std::string& runtime_host) {
  // shared_from_this requires the window to be owned by a shared_ptr already. The handlers hold
  // only a weak pointer, so they do not keep a closed window alive and do nothing once it is gone.
  std::weak_ptr<window_host::Window> weak = window.shared_from_this();
  // The window layer mirrors the window before the life cycle's chrome works on it.
  window.on_shown([weak, window_mode] {
    log::line("[OvranaWindow] shown event received");
    if (const auto shown = weak.lock()) {
      winapi::mirror_host_window(shown);
      titlebar_upkeep::at_shown(shown, window_mode, upkeep_scripts());
    }
  });
  window.on_loaded([weak, window_mode, runtime_host](const window_host::LoadResult& result) {
    const auto window = weak.lock();
    // A window already released logs an empty URL and skips all upkeep.
    const std::string href = window ? window->current_url() : std::string();
    log::line("[OvranaWindow] loaded event received url=" + href + (result.succeeded ? "" : " failed=" + result.error));
    // Only pages on the runtime host count as application pages; an empty runtime host matches
    // nothing, so no injection runs.
    if (window && !runtime_host.empty() && url::host(href) == runtime_host) {
      titlebar_upkeep::after_application_load(window, window_mode, upkeep_scripts());
      // The toast and asset steps of the page-load sequence.
      asset_update::on_runtime_page_loaded(window, app_paths::get_app_root(), runtime_host, href);
    }
  });
}

std::shared_ptr<const window_lifecycle::Context> life_cycle_context(config::Config& cfg,
                                                                    const startup::Startup& prepared) {
  // Built once and handed out as a shared const, so every life cycle hook reads the same values.
  auto context = std::make_shared<window_lifecycle::Context>();
  context->options = prepared.options;
  context->iframe_shell_enabled = settings::on_word(cfg.get("iframe_shell_enabled", false));
  context->native_navigation_cover = settings::on_word(cfg.get("native_navigation_cover", false));
  context->runtime_base_url = prepared.runtime_base_url;
  context->runtime_host = prepared.runtime_host;
  context->agent_token = prepared.agent_token;
  context->tools = prepared.registry->list_tools_llm_format();
  context->registry = prepared.registry;
  // The service address is read from cfg on each call, not now. The lambda holds cfg by reference,
  // so cfg must outlive the context.
  context->service_base_url = [&cfg] { return runtime::service_address(cfg); };
  context->start_tunnel = [](std::shared_ptr<const tool_registry::ToolRegistry> registry, std::string token,
                             std::string base_url) {
    // Each tunnel gets its own daemon step. The registry is shared and the token and URL are moved
    // in, so the loop owns everything it reads.
    daemon_steps::start([registry = std::move(registry), token = std::move(token), base_url = std::move(base_url)] {
      agent_tunnel::detail::agent_tunnel_loop(*registry, token, base_url);
    });
  };
  context->chrome = window_chrome::wintitle_chrome();
  // The title bar and page patch scripts are the title bar upkeep's, registered at shown.
  context->early_page_script = g_pages.early_page;
  return context;
}

}  // namespace

const FilledPages& filled_pages() { return g_pages; }

void open_display_or_exit() {
  // The class that the desktop entry's StartupWMClass names.
  if (window_host::open_gtk_display("OvranaCode")) return;
  log::line("[OvranaCode] window host failed: cannot open a display for GTK");
  std::fflush(stdout);
  // exit, unlike the quick_exit calls in run(), still runs atexit handlers and static destructors.
  std::exit(1);
}

void run(config::Config& cfg) {
  // The bridge exists before preparation but is bound to a window only after the window has been
  // created.
  auto bridge = std::make_shared<OvranaWindowApi>(cfg);
  const startup::Startup prepared = startup::prepare(cfg);
  // A taken port fails the start like any other: its line is written, the process ends with 1.
  if (!server::start_local_server(startup::builtin_registry())) {
    // quick_exit skips static destructors and atexit handlers, so stdout is flushed by hand first.
    std::fflush(stdout);
    std::quick_exit(1);
  }
  daemon_steps::start(tray::run_tray);

  // Filled with the mode's name; it feeds both the main window's parameters and the notes
  // bootstrap variant.
  const std::string mode_filled_shell =
      filled_pages::mode_filled_bootstrap_page(runtime::window_mode_name(prepared.options.WINDOW_MODE));
  // The agent cookie is set natively (HttpOnly) for the runtime host and the
  // service's host, so the token is in no script any page can read.
  g_pages.early_page = filled_pages::early_page_script(std::string(), prepared.auth_trace, {});

  const Json message = cfg.get("message");
  const std::string bootstrap_text = veil_text(message, "bootstrap", "加载中");
  const std::string login_text = veil_text(message, "login", "正在登陆");
  const bool iframe_shell_enabled = settings::on_word(cfg.get("iframe_shell_enabled", false));
  // Must be filled before the window is created, since the shown handler reads it from g_pages.
  g_pages.titlebar = filled_pages::titlebar_script(bootstrap_text, login_text, iframe_shell_enabled);
  g_pages.page_patch = filled_pages::page_patch_script();
  log::line(std::string("[OvranaShell] iframe_shell_enabled=") + log::flag(iframe_shell_enabled));

  auto host = window_host::make_gtk_host();
  // The host is made active and the hidden renderer is built on it before any window exists, so
  // later hidden renders use this same GTK host.
  winapi::use_gtk_window_manager();
  window_host::set_active_host(host);
  webview_render::set_hidden_renderer(std::make_shared<WindowHostRenderer>(host));

  const auto [params, shell_html] = main_window::main_window_params(cfg, prepared, bridge, mode_filled_shell);
  // The bootstrap shell is the page's own html when the parameters carry one, else the shell html.
  // The server is only given a shell when that html is non-empty.
  g_pages.bootstrap_shell = params.html.empty() ? shell_html : params.html;
  if (!shell_html.empty()) server::set_shell_html(shell_html);

  const auto context = life_cycle_context(cfg, prepared);
  const auto opened =
      main_window::create_main_window(*host, params, [&context, &prepared](window_host::Window& created) {
        hook_events(created, prepared.options.WINDOW_MODE, prepared.runtime_host);
        window_lifecycle::register_startup_scripts(created, *context);
        window_lifecycle::set_agent_cookie(created, *context);
        window_lifecycle::hook(created, context);
      });
  if (!opened) {
    log::line("[OvranaCode] window creation failed: " + opened.error);
    std::fflush(stdout);
    std::quick_exit(1);
  }
  // opened.value is dereferenced only after the failure check above.
  const std::shared_ptr<window_host::Window> window = *opened.value;
  bridge->bind(window, prepared.runtime_base_url);
  // Notes windows reuse the main window's options, early script, bridge origins and chrome, but
  // get their own bootstrap variant.
  bridge->notes().configure({.options = prepared.options,
                             .bootstrap_variant = filled_pages::notes_bootstrap_variant(mode_filled_shell),
                             .early_page_script = g_pages.early_page,
                             .bridge_origins = params.bridge_origins,
                             .chrome = window_chrome::wintitle_chrome()});
  // A second start calls this handler. It holds the window weakly and answers false once the
  // window is gone, so the caller knows nothing was raised.
  instance_guard::set_raise_handler([weak = std::weak_ptr<window_host::Window>(window)] {
    const auto shown = weak.lock();
    if (!shown) return false;
    shown->bring_to_front();
    log::line("[OvranaWindow] brought to the front by a second start");
    return true;
  });

  // It holds the session's cookies.
  if (const int error = private_folder::make(prepared.options.STORAGE_PATH)) {
    // Failing to prepare the storage folder is logged but not fatal; the host still runs with that
    // path.
    log::line("[OvranaCode] cannot prepare " + prepared.options.STORAGE_PATH.string() + ": " + std::strerror(error));
  }
  try {
    // run blocks for the whole event loop; developer tools follow the devtools_enabled setting.
    host->run({.debug = settings::on_word(cfg.get("devtools_enabled", false)),
               .private_mode = false,
               .storage_path = prepared.options.STORAGE_PATH});
  } catch (const std::exception& e) {
    // No display: say why in one line and fail, so a launcher or a unit sees it.
    log::line(std::string("[OvranaCode] window host failed: ") + e.what());
    std::fflush(stdout);
    std::quick_exit(1);
  }
  // Setting STOP_POLL lets keep-alive loops waiting on it return, before quick_exit ends the
  // process without destructors.
  app_state::STOP_POLL.set();
  std::fflush(stdout);
  std::quick_exit(0);
}

}  // namespace ovrana::windowed
