/*
 * Reads four on/off switches from the environment once, through a function-local static, and uses
 * them to gate the timed log writers. The rate limits keep one count per window handle and key in
 * a map behind a mutex, so each (window, key) pair logs until it reaches its limit and then stays
 * silent for the life of the process. Debug and trace keep separate counters. The formatting
 * helpers build the text these writers print.
 */
#include "desktop/wintitle/diagnostics.h"

#include "platform/ascii_text.h"
#include "platform/log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <utility>

namespace ovrana::wintitle {

namespace {

struct Switches {
  bool debug, cmd, trace, nav;
};

const Switches& switches() {
  // Built on the first call and never read again, so a change to the environment after that has no
  // effect. The language makes the static's initialisation thread-safe.
  static const Switches read{
      switch_value(std::getenv("OVRANA_WIN_DEBUG"), false),
      switch_value(std::getenv("OVRANA_UI_CMD_LOG"), true),
      switch_value(std::getenv("OVRANA_HITTEST_TRACE"), false),
      switch_value(std::getenv("OVRANA_NAV_TRACE"), true),
  };
  return read;
}

class Counters {
 public:
  bool allow(HWND hwnd, std::string_view key, int limit) {
    std::lock_guard lock(mutex_);
    // operator[] inserts a zero count for a new pair. With limit 16 the first call passes and the
    // seventeenth returns false, and a limit of zero or less never passes.
    int& count = counts_[{hwnd, std::string(key)}];
    if (count >= limit) return false;
    ++count;
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<std::pair<HWND, std::string>, int> counts_;
};

// Never destroyed: notification threads still log while the process exits.
Counters& debug_counters() {
  static auto* const counters = new Counters;
  return *counters;
}

Counters& trace_counters() {
  static auto* const counters = new Counters;
  return *counters;
}

}  // namespace

bool switch_value(const char* value, bool default_on) {
  if (!value || !*value) return default_on;
  const std::string word = ascii_text::to_lower(ascii_text::trim(value));
  return !(word == "0" || word == "no" || word == "off" || word == "false");
}

bool debug_enabled() { return switches().debug; }
bool cmd_enabled() { return switches().cmd; }
bool trace_enabled() { return switches().trace; }
bool nav_enabled() { return switches().nav; }

void always_log(std::string_view text) { log::line("[wintitle] " + std::string(text)); }

namespace detail {

void dbg_print(std::string_view text) {
  if (debug_enabled()) log::timed_line("wintitle-debug", text);
}

void cmd_log(std::string_view text) {
  if (cmd_enabled()) log::timed_line("wintitle-cmd", text);
}

void trace(std::string_view text) {
  if (trace_enabled()) log::timed_line("wintitle-trace", text);
}

void nav_log(std::string_view text) {
  if (nav_enabled()) log::timed_line("wintitle-nav", text);
}

bool dbg_allow(HWND hwnd, std::string_view key, int limit) {
  // The switch is checked first, so while it is off the counter is never touched and calls made
  // then do not use up the limit.
  return debug_enabled() && debug_counters().allow(hwnd, key, limit);
}

bool trace_allow(HWND hwnd, std::string_view key, int limit) {
  return trace_enabled() && trace_counters().allow(hwnd, key, limit);
}

}  // namespace detail

std::string hex(std::uintptr_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

std::string rect_text(const std::optional<RECT>& rect) {
  if (!rect) return "None";
  const RECT& r = *rect;
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ", " + std::to_string(r.right - r.left) + ", " + std::to_string(r.bottom - r.top) +
         ")";
}

std::string pair_text(long a, long b) { return "(" + std::to_string(a) + "," + std::to_string(b) + ")"; }

const char* flag(bool value) { return log::flag(value); }

}  // namespace ovrana::wintitle
