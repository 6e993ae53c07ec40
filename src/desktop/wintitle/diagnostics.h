#pragma once
// The native chrome's diagnostic switches, log writers and rate limits. The
// switches are read from the environment once, at first use.
#include "desktop/winapi/types.h"

#include <optional>
#include <string>
#include <string_view>

namespace ovrana::wintitle {

using winapi::HWND;
using winapi::RECT;

// An unset or empty value takes the default; "0", "no", "off", "false" (trimmed,
// any case) switch off; anything else switches on.
bool switch_value(const char* value, bool default_on);

bool debug_enabled();  // OVRANA_WIN_DEBUG, off by default
bool cmd_enabled();    // OVRANA_UI_CMD_LOG, on by default
bool trace_enabled();  // OVRANA_HITTEST_TRACE, off by default
bool nav_enabled();    // OVRANA_NAV_TRACE, on by default

// "[wintitle] <text>", always written.
void always_log(std::string_view text);

namespace detail {

// "[<tag> HH:MM:SS] <text>"; silent while the tag's switch is off.
void dbg_print(std::string_view text);
void cmd_log(std::string_view text);
void trace(std::string_view text);
void nav_log(std::string_view text);

// True for the first `limit` calls per (window, key), while the switch is on.
bool dbg_allow(HWND hwnd, std::string_view key, int limit = 16);
bool trace_allow(HWND hwnd, std::string_view key, int limit = 200);

}  // namespace detail

// "0x" and lower-case hex digits.
std::string hex(std::uintptr_t value);
// "(left, top, right, bottom, width, height)", or "None".
std::string rect_text(const std::optional<RECT>& rect);
// "(a,b)", for points and sizes.
std::string pair_text(long a, long b);
const char* flag(bool value);

}  // namespace ovrana::wintitle
