#pragma once
// The settings store over config.json in the app root, and the agent token.
#include "platform/json.h"
#include "platform/result.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

namespace ovrana::config {

// The default service address; users point `ovrana_url` at their own service.
inline constexpr const char* DEFAULT_OVRANA_URL = "https://app.ovrana.example";

std::filesystem::path get_app_root();

class Config {
 public:
  // Loads <app_root>/config.json; never throws. A first run writes the built-in
  // table and a fresh protected token.
  explicit Config(std::filesystem::path app_root);

  // The file's value for `key` (even null); else the built-in default; else `fallback`.
  Json get(const std::string& key, const Json& fallback = nullptr) const;
  // Stores the value and writes the whole file. A failure says why the file could
  // not be written; the value stays in memory.
  Status set(const std::string& key, const Json& value);
  // Counts the calls of set(): a reader that keeps a value worked out from the
  // settings works it out again only when this moved.
  std::uint64_t changes() const { return changes_.load(std::memory_order_acquire); }
  // The plain 48-digit agent token.
  std::string agent_token() const;

  const std::filesystem::path& app_root() const { return app_root_; }
  std::filesystem::path file_path() const { return app_root_ / "config.json"; }

  // The 26 built-in keys in table order.
  static const Json& builtin_defaults();

 private:
  void load();
  // Caller holds mutex_.
  Status save_locked();

  std::filesystem::path app_root_;
  mutable std::mutex mutex_;
  std::atomic<std::uint64_t> changes_{0};
  Json values_ = Json::object();
  // False when an existing file could not be used: it is never overwritten.
  bool file_writable_ = true;
  std::string ignored_reason_;
};

// The process-wide store over get_app_root(), created on first use.
Config& config();

}  // namespace ovrana::config
