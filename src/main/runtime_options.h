#pragma once
// The runtime options fixed at start from the settings: window mode, where the
// service is reached, the entry URL, and the embedded browser's switches.
#include "core/config.h"
#include "platform/json.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovrana::runtime {

enum class WindowMode { Custom, Native, Frameless };
// The mode as the settings and the log lines spell it: "custom", "native" or "frameless".
const char* window_mode_name(WindowMode mode);
// Lower-case words only, as the settings are read; nullopt for any other text.
std::optional<WindowMode> parse_window_mode(std::string_view word);

struct RuntimeOptions {
  WindowMode WINDOW_MODE = WindowMode::Native;
  bool USE_FRAMELESS = false;
  bool USE_CUSTOM_TITLEBAR = false;
  bool USE_BOOTSTRAP_SHELL = false;
  bool PERSISTENT_OUTER_SHELL = true;
  bool NOTES_TRACE = true;
  std::filesystem::path STORAGE_PATH;
  std::filesystem::path ASSET_MANIFEST_PATH;
};

RuntimeOptions resolve_runtime_options(const config::Config& cfg);

WindowMode resolve_window_mode(const config::Config& cfg);
// The configured service address: `ovrana_url` trimmed, without trailing "/" and
// one trailing "/chat"; the default service address when empty or null.
std::string service_address(const config::Config& cfg);
// The local server's address while the local proxy is on; else the configured
// service address (a loopback one probed, falling back with a queued toast).
std::string resolve_runtime_base_url(const config::Config& cfg);
// The host name of the runtime base URL, or of the default service address.
std::string runtime_host(const std::string& runtime_base_url);

using ExtraQuery = std::vector<std::pair<std::string, Json>>;
// The service's chat page under base_url with a fresh `_oc_page_ts` stamp.
std::string build_entry_url(const std::string& base_url, const ExtraQuery& extra_query = {});

inline constexpr const char* kBrowserArgsVariable = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
void append_webview2_arg(const std::string& arg);
// The page-compatibility switches (only with the persistent outer shell) and the
// developer tools switches, with their log lines.
void apply_browser_switches(const config::Config& cfg, bool persistent_outer_shell);
// `devtools_port` as read: 9222 when null, empty, 0 or not an integer.
int devtools_port(const config::Config& cfg);

}  // namespace ovrana::runtime
