/*
 * Turns the settings into the fixed start-up choices. It picks the window mode and its flags and
 * finds the base URL, which is the local proxy's address, the configured address, or the default
 * when a loopback address does not answer. It also builds the chat entry URL with a fresh
 * timestamp. The browser switches are kept in one space-separated environment variable:
 * append_webview2_arg is the only writer, and it adds each switch once.
 */
#include "main/runtime_options.h"

#include "core/app_state.h"
#include "core/local_port.h"
#include "core/settings_parse.h"
#include "platform/ascii_text.h"
#include "platform/http_client.h"
#include "platform/log.h"
#include "platform/url.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <sstream>

namespace ovrana::runtime {

namespace {

// In the order of WindowMode's values.
constexpr std::array<const char*, 3> kModeNames{"custom", "native", "frameless"};

std::string strip_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Splits on runs of whitespace, so leading or repeated blanks give no empty pieces.
std::vector<std::string> split_blanks(const std::string& text) {
  std::vector<std::string> pieces;
  std::istringstream in(text);
  std::string piece;
  while (in >> piece) pieces.push_back(piece);
  return pieces;
}

// Whether the loopback service answers its chat page below status 500.
bool loopback_service_answers(const std::string& base) {
  http_client::Request request;
  request.url = base + "/chat";
  request.follow_redirects = true;
  // Both timeouts are 2.2 s, so an unreachable loopback service delays the caller by about that
  // long before the fallback.
  request.connect_timeout = std::chrono::milliseconds(2200);
  request.total_timeout = std::chrono::milliseconds(2200);
  const auto response = http_client::perform(request);
  return response.ok() && response.status < 500;
}

}  // namespace

// The enum's value is the index into kModeNames, so the array must stay in the enum's order.
const char* window_mode_name(WindowMode mode) { return kModeNames[static_cast<std::size_t>(mode)]; }

std::optional<WindowMode> parse_window_mode(std::string_view word) {
  for (std::size_t at = 0; at < kModeNames.size(); ++at) {
    if (word == kModeNames[at]) return static_cast<WindowMode>(at);
  }
  return std::nullopt;
}

WindowMode resolve_window_mode(const config::Config& cfg) {
  // A word that is missing or not one of the three names gives nullopt here.
  const auto mode = parse_window_mode(settings::to_word(cfg.get("window_mode", "")));
  // With force_frameless_borderless on (its default), "custom" becomes Frameless; "native" and
  // "frameless" pass through unchanged.
  if (settings::on_word(cfg.get("force_frameless_borderless", true)) && mode == WindowMode::Custom)
    return WindowMode::Frameless;
  if (mode) return *mode;
  // Used only when window_mode names no mode: the older boolean picks between Frameless and
  // Native.
  return settings::truthy(cfg.get("window_frameless", false)) ? WindowMode::Frameless : WindowMode::Native;
}

RuntimeOptions resolve_runtime_options(const config::Config& cfg) {
  RuntimeOptions options;
  options.WINDOW_MODE = resolve_window_mode(cfg);
  options.USE_FRAMELESS = options.WINDOW_MODE == WindowMode::Frameless;
  // Custom and Frameless both draw their own title bar, and only Native uses the system one.
  options.USE_CUSTOM_TITLEBAR = options.WINDOW_MODE != WindowMode::Native;
  options.USE_BOOTSTRAP_SHELL = options.USE_CUSTOM_TITLEBAR;
  options.PERSISTENT_OUTER_SHELL = settings::on_word(cfg.get("persistent_outer_shell", true));
  options.NOTES_TRACE = settings::off_word(cfg.get("notes_trace", true));
  options.STORAGE_PATH = cfg.app_root() / "webview_storage";
  options.ASSET_MANIFEST_PATH = cfg.app_root() / "asset_manifest.json";
  return options;
}

std::string service_address(const config::Config& cfg) {
  std::string address = settings::to_trimmed_text(cfg.get("ovrana_url", config::DEFAULT_OVRANA_URL));
  if (address.empty()) address = config::DEFAULT_OVRANA_URL;
  address = strip_trailing_slashes(address);
  if (ends_with(address, "/chat")) address.resize(address.size() - 5);
  return address;
}

std::string resolve_runtime_base_url(const config::Config& cfg) {
  // The local proxy is on by default, and then the configured address is not read at all.
  if (settings::on_word(cfg.get("local_proxy_enabled", true))) return local_base_url();
  const std::string address = service_address(cfg);
  const std::string host = url::host(address);
  // Only loopback hosts are probed. A remote address is returned without checking whether it
  // answers.
  if ((host == "localhost" || host == "127.0.0.1") && !loopback_service_answers(address)) {
    app_state::detail::set_pending_toast("本地地址不可达，已回退到线上地址");
    return config::DEFAULT_OVRANA_URL;
  }
  return address;
}

std::string runtime_host(const std::string& runtime_base_url) {
  std::string host = ascii_text::to_lower(ascii_text::trim(url::host(runtime_base_url)));
  // A base URL with no readable host falls back to the host of the default service address.
  if (host.empty()) host = url::host(config::DEFAULT_OVRANA_URL);
  return host;
}

std::string build_entry_url(const std::string& base_url, const ExtraQuery& extra_query) {
  // The chat path is settled on the path alone, so a base that carries a query
  // or fragment keeps them intact instead of getting "/chat" glued onto them.
  url::Parts parts = url::split(base_url);
  // Example: a path of "/" strips to "", which becomes "/chat"; "/x/chat/" strips to "/x/chat" and
  // keeps it.
  parts.path = strip_trailing_slashes(parts.path);
  if (!ends_with(parts.path, "/chat")) parts.path += "/chat";
  url::Pairs pairs;
  for (auto& pair : url::form_decode(parts.query)) {
    // Any earlier stamp is dropped, so rebuilding from an entry URL leaves exactly one
    // `_oc_page_ts`, the one appended last.
    if (pair.first != "_oc_page_ts") pairs.push_back(std::move(pair));
  }
  for (const auto& [raw_key, value] : extra_query) {
    const std::string key = ascii_text::trim(raw_key);
    if (key.empty() || value.is_null()) continue;
    // Booleans are written as "True"/"False". Null values and blank keys add nothing, and other
    // values go through settings::to_text.
    pairs.emplace_back(key, value.is_boolean() ? (value.get<bool>() ? "True" : "False") : settings::to_text(value));
  }
  pairs.emplace_back("_oc_page_ts", std::to_string(static_cast<long long>(std::time(nullptr))));
  parts.query = url::form_encode(pairs);
  return url::join(parts);
}

void append_webview2_arg(const std::string& arg) {
  const std::string wanted = ascii_text::trim(arg);
  if (wanted.empty()) return;
  const char* current = std::getenv(kBrowserArgsVariable);
  std::vector<std::string> pieces = split_blanks(current ? current : "");
  for (const auto& piece : pieces) {
    // An exact duplicate is ignored. A "--disable-features=" switch with a different list is a
    // different piece and is added anyway.
    if (piece == wanted) return;
  }
  pieces.push_back(wanted);
  std::string joined;
  // Re-joins with single spaces, keeping the earlier switches in order and the new one last, and
  // then overwrites the variable.
  for (const auto& piece : pieces) joined += (joined.empty() ? "" : " ") + piece;
  ::setenv(kBrowserArgsVariable, joined.c_str(), 1);
}

int devtools_port(const config::Config& cfg) {
  const auto port = settings::to_integer(cfg.get("devtools_port", 9222));
  // A value of 0 or a value that is not an integer both give 9222.
  return port && *port != 0 ? static_cast<int>(*port) : 9222;
}

void apply_browser_switches(const config::Config& cfg, bool persistent_outer_shell) {
  if (persistent_outer_shell) {
    std::vector<std::string> disabled_features;
    if (settings::on_word(cfg.get("allow_iframe_third_party_cookies", true))) {
      // The names from all three settings are gathered here so that they go out as one
      // comma-joined --disable-features switch.
      disabled_features.insert(disabled_features.end(), {"BlockThirdPartyCookies", "ThirdPartyStoragePartitioning"});
      log::line("[OvranaShell] third-party cookie compatibility enabled for iframe login");
    }
    if (settings::on_word(cfg.get("relax_iframe_samesite", true))) {
      disabled_features.insert(disabled_features.end(),
                               {"SameSiteByDefaultCookies", "CookiesWithoutSameSiteMustBeSecure"});
      append_webview2_arg("--disable-site-isolation-trials");
      log::line("[OvranaShell] SameSite relaxation enabled for iframe login");
    }
    if (settings::on_word(cfg.get("unsafe_disable_web_security", true))) {
      append_webview2_arg("--disable-web-security");
      disabled_features.insert(disabled_features.end(), {"IsolateOrigins", "site-per-process"});
      log::line("[OvranaShell] unsafe web security disabled for iframe compatibility");
    }
    if (!disabled_features.empty()) {
      std::string joined;
      for (const auto& feature : disabled_features) joined += (joined.empty() ? "" : ",") + feature;
      append_webview2_arg("--disable-features=" + joined);
    }
  }
  if (settings::on_word(cfg.get("devtools_enabled", false))) {
    const int port = devtools_port(cfg);
    append_webview2_arg("--remote-debugging-port=" + std::to_string(port));
    if (settings::on_word(cfg.get("devtools_auto_open", true))) append_webview2_arg("--auto-open-devtools-for-tabs");
    // Logs the whole variable after the devtools switches are added, including any switches set
    // before this call.
    const char* value = std::getenv(kBrowserArgsVariable);
    log::line(std::string("[OvranaDevTools] enabled args=") + (value ? value : ""));
    log::line("[OvranaDevTools] inspect target: http://127.0.0.1:" + std::to_string(port));
  }
}

}  // namespace ovrana::runtime
