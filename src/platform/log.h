#pragma once
// Log lines on standard output: "[Tag] text". A failed write never stops the caller.
#include <string>
#include <string_view>

namespace ovrana::log {

// Writes one line (a newline is added) and flushes; safe from any thread.
void line(std::string_view text);
// "[<tag> HH:MM:SS] text", the time of day local.
void timed_line(std::string_view tag, std::string_view text);
// Text that came from outside (a peer, a page, the model) made safe for a log
// line: every byte of a control character, a line or paragraph separator, a
// direction override or an invalid UTF-8 sequence becomes %XX, so it can
// neither end the line nor start or disguise one of its own; the rest stays.
std::string escaped(std::string_view text);
// Booleans in log lines print as True and False.
const char* flag(bool value);

}  // namespace ovrana::log
