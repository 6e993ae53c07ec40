/*
 * Holds the settings as one JSON object read from config.json in the app root, falls back to a
 * built-in table for absent keys, and writes the whole object back on each set. Loading also
 * secures an agent token: a stored protected token is unprotected into plain form in memory, and a
 * missing, empty, false or non-text token is replaced by a fresh random one. Saving protects the
 * token again before an atomic, owner-only write. A file that exists but cannot be read or parsed
 * is never overwritten during that run. One mutex guards all access, and set() bumps a change
 * counter.
 */
#include "core/config.h"

#include "core/app_paths.h"
#include "platform/ascii_text.h"
#include "platform/atomic_file.h"
#include "platform/data_protection.h"
#include "platform/log.h"
#include "platform/regular_file.h"
#include "platform/secrets.h"

#include <cstring>
#include <system_error>

namespace ovrana::config {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTokenKey = "agent_token";
// Far more than any settings file a person writes.
constexpr size_t kMaxSettingsBytes = 16u << 20;

// Any non-empty text that fails this test is taken as protected and handed to unprotect; a plain
// token written into the file by hand is used as is.
bool is_plain_token(const Json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  if (text.size() != 48) return false;
  for (char c : text) {
    if (ascii_text::hex_value(c) < 0) return false;
  }
  return true;
}

// Readers never see half a file; the file holds the (protected) agent token, so only its owner reads it.
Status write_atomically(const fs::path& target, const std::string& content) {
  std::error_code ec;
  // A failure here is not reported on its own; the write below then fails and gives the reason.
  fs::create_directories(target.parent_path(), ec);
  Status written = atomic_file::replace(target, content, 0600);
  // Prefixes the path so the log shows which file could not be written.
  if (!written) written.error = "cannot write " + target.string() + ": " + written.error;
  return written;
}

}  // namespace

fs::path get_app_root() { return app_paths::get_app_root(); }

// The function-local static is built once, on first call, and C++ makes that first construction
// thread-safe.
const Json& Config::builtin_defaults() {
  static const Json table = {
      {"ovrana_url", DEFAULT_OVRANA_URL},
      {"allowed_dirs", Json::array()},
      {"shell_whitelist", Json::array()},
      {"renderer_timeout", 20},
      {"render_allow_private_hosts", false},
      {"window_mode", "custom"},
      {"force_frameless_borderless", false},
      {"window_frameless", false},
      {"window_width", 1000},
      {"window_height", 700},
      {"preferred_model_id", "deepseek-v3-2-251201"},
      {"notes_window_width", 410},
      {"notes_window_height", 473},
      {"notes_window_pinned", false},
      {"message", {{"bootstrap", "加载中"}, {"login", "正在登陆"}}},
      {"local_proxy_enabled", true},
      {"devtools_enabled", false},
      {"devtools_auto_open", false},
      {"devtools_port", 9222},
      {"iframe_shell_enabled", false},
      {"persistent_outer_shell", true},
      {"allow_iframe_third_party_cookies", true},
      {"unsafe_disable_web_security", true},
      {"relax_iframe_samesite", true},
      {"auto_escape_iframe_login_loop", false},
      {"auth_trace", true},
  };
  return table;
}

Config::Config(fs::path app_root) : app_root_(std::move(app_root)) { load(); }

void Config::load() {
  std::lock_guard lock(mutex_);
  const fs::path path = file_path();
  // Reading is capped at kMaxSettingsBytes (16 MiB). A failed read with an empty error text counts
  // as "no file yet" (defaults, file still writable); a failed read with a reason marks the file
  // as ignored.
  Result<std::string> text = regular_file::read(path, kMaxSettingsBytes);
  if (text) {
    if (auto parsed = json_text::parse(*text.value); !parsed) {
      ignored_reason_ = "it is not valid JSON";
    } else if (!parsed->is_object()) {
      ignored_reason_ = "it does not hold a JSON object";
    } else {
      values_ = std::move(*parsed);
    }
  } else {
    ignored_reason_ = text.error;
  }
  if (!ignored_reason_.empty()) {
    // From here on save_locked refuses, so a file the user can still fix by hand stays intact.
    file_writable_ = false;
    values_ = builtin_defaults();
    log::line("[Config] ignoring " + path.string() + " because " + ignored_reason_ +
              "; built-in settings serve this run and the file is left untouched");
  } else if (!text) {
    values_ = builtin_defaults();
  }

  // operator[] inserts the key as null when absent, so the checks below always have a value to
  // look at.
  Json& token = values_[kTokenKey];
  // Unprotecting in place means values_ holds the plain token from here on; save_locked protects
  // it again only in the copy written to disk.
  if (token.is_string() && !token.get_ref<const std::string&>().empty() && !is_plain_token(token)) {
    if (auto plain = data_protection::unprotect(token.get<std::string>())) {
      token = *plain.value;
    } else {
      log::line("[Config] the stored agent_token cannot be unprotected for this user" +
                (plain.error.empty() ? std::string() : " (" + plain.error + ")") + "; a new token is generated");
      // Null falls through to the regeneration below.
      token = nullptr;
    }
  }
  // Null, empty text and false count as "no token" and are replaced silently; true, numbers,
  // arrays and objects are logged first. Example: a stored 42 is logged, then replaced like a
  // missing token.
  const bool unset = token.is_null() || (token.is_string() && token.get_ref<const std::string&>().empty()) ||
                     (token.is_boolean() && !token.get<bool>());
  if (!unset && !token.is_string()) {
    log::line("[Config] agent_token is a JSON " + json_text::type_name(token) +
              ", not a text; a new token is generated");
  }
  if (!token.is_string() || token.get_ref<const std::string&>().empty()) {
    token = secrets::random_hex(24);
    // Saving is attempted only when the file is writable; with an ignored file the new token lives
    // in memory for this run only.
    if (const Status saved = file_writable_ ? save_locked() : Status{}; !saved) {
      log::line("[Config] cannot write the settings file (" + saved.error +
                "); the new agent token serves this run only");
    }
  }
}

// Returns a copy taken under the lock, so the caller may keep it while other threads call set.
Json Config::get(const std::string& key, const Json& fallback) const {
  std::lock_guard lock(mutex_);
  if (auto it = values_.find(key); it != values_.end()) return *it;
  const Json& table = builtin_defaults();
  if (auto it = table.find(key); it != table.end()) return *it;
  return fallback;
}

Status Config::set(const std::string& key, const Json& value) {
  std::lock_guard lock(mutex_);
  // The counter moves even when the save below fails, because the new value is already in memory.
  values_[key] = value;
  changes_.fetch_add(1, std::memory_order_release);
  return save_locked();
}

std::string Config::agent_token() const {
  const Json token = get(kTokenKey);
  // After load the token is always a non-empty text; only a later set() of a non-text value makes
  // this return an empty string.
  return token.is_string() ? token.get<std::string>() : std::string();
}

Status Config::save_locked() {
  // Once load ignored the file, every set() reports failure here, while its value still takes
  // effect in memory.
  if (!file_writable_) {
    return {.ok = false,
            .error = "the settings file was ignored at start (" + ignored_reason_ + ") and is not overwritten"};
  }
  // Works on a copy so values_ keeps the plain token and only the disk copy is protected.
  Json on_disk = values_;
  if (auto it = on_disk.find(kTokenKey); it != on_disk.end() && it->is_string()) {
    auto protected_token = data_protection::protect(it->get<std::string>());
    // If protection fails, nothing is written, not even the other keys.
    if (!protected_token) {
      return {.ok = false, .error = "the agent token cannot be protected (" + protected_token.error + ")"};
    }
    *it = *protected_token.value;
  }
  // Each save rewrites the full object, not just the key that changed.
  return write_atomically(file_path(), json_text::pretty_utf8(on_disk));
}

// Created on first call, lives until the process exits, and reads the settings file only then.
Config& config() {
  static Config instance(get_app_root());
  return instance;
}

}  // namespace ovrana::config
