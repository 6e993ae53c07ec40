#pragma once
// Log lines on standard output: "[Tag] text". A failed write never stops the caller.
#include <string>
#include <string_view>

namespace ovrana::log {

// Writes one line (a newline is added) and flushes; safe from any thread.
void line(std::string_view text);
// "[<tag> HH:MM:SS] text", the time of day local.
void timed_line(std::string_view tag, std::string_view text);
// Booleans in log lines print as True and False.
const char* flag(bool value);

}  // namespace ovrana::log
