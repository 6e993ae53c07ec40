#pragma once
// The four ways a raw settings value is read. Every reader of a flag or number
// goes through these, so the rules hold the same everywhere.
#include "platform/json.h"

#include <optional>
#include <string>

namespace ovrana::settings {

// On for "1", "on", "yes", "true" (after trimming, case-insensitive).
bool on_word(const Json& value);
// On unless "0", "no", "off", "false".
bool off_word(const Json& value);
// Plain JSON truth: false, null, 0, "", [] and {} are off.
bool truthy(const Json& value);
// A number (fraction cut off), a boolean, or a text of decimal digits; nullopt otherwise.
std::optional<long long> to_integer(const Json& value);
// A text value as is; null gives the empty text; any other value its JSON text.
std::string to_text(const Json& value);
// to_text, trimmed of surrounding white space.
std::string to_trimmed_text(const Json& value);
// to_trimmed_text, lower-cased (ASCII).
std::string to_word(const Json& value);

}  // namespace ovrana::settings
