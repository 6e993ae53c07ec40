/*
 * Turns raw JSON setting values into flags, integers and texts by one set of rules. Flag readers
 * go through flag_word, which maps booleans, null, integers and trimmed, lower-cased texts to a
 * single word. on_word needs a word from its "on" list, while off_word is on for anything outside
 * its "off" list, including values that have no word at all. truthy follows JSON truth instead,
 * and the text helpers all build on to_text.
 */
#include "core/settings_parse.h"

#include "platform/ascii_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>

namespace ovrana::settings {

namespace {

// The value as the word the flag rules compare; nullopt for values that never
// equal any word (fractions, arrays, objects).
std::optional<std::string> flag_word(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  // "none" is in neither list, so null is off for on_word and on for off_word.
  if (value.is_null()) return "none";
  // JSON 1 and 0 match the words "1" and "0", but 1.0 is a float and has no word.
  if (value.is_number_integer()) return std::to_string(value.get<long long>());
  if (value.is_number_unsigned()) return std::to_string(value.get<unsigned long long>());
  if (value.is_string()) return ascii_text::to_lower(ascii_text::trim(value.get<std::string>()));
  return std::nullopt;
}

bool is_one_of(const std::optional<std::string>& word, const std::array<const char*, 4>& words) {
  return word && std::find(words.begin(), words.end(), *word) != words.end();
}

}  // namespace

bool on_word(const Json& value) { return is_one_of(flag_word(value), {"1", "on", "yes", "true"}); }

// Example: "  OFF " becomes "off" and gives false; 2, "maybe", null and 0.5 all give true.
bool off_word(const Json& value) { return !is_one_of(flag_word(value), {"0", "no", "off", "false"}); }

bool truthy(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::number_integer: return value.get<long long>() != 0;
    case Json::value_t::number_unsigned: return value.get<unsigned long long>() != 0;
    case Json::value_t::number_float: return value.get<double>() != 0.0;
    case Json::value_t::string: return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object: return !value.empty();
    default: return false;
  }
}

std::optional<long long> to_integer(const Json& value) {
  // Booleans count as 1 and 0.
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_number_unsigned()) {
    const auto u = value.get<unsigned long long>();
    // An unsigned value above LLONG_MAX gives nullopt rather than wrapping to a negative.
    if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return std::nullopt;
    return static_cast<long long>(u);
  }
  if (value.is_number_float()) {
    // Cuts the fraction toward zero: -2.7 gives -2.
    const double d = std::trunc(value.get<double>());
    // The 9.0e18 bound keeps the cast below the long long limit of about 9.22e18; NaN and
    // infinities give nullopt.
    if (!std::isfinite(d) || std::fabs(d) > 9.0e18) return std::nullopt;
    return static_cast<long long>(d);
  }
  if (!value.is_string()) return std::nullopt;
  // Which texts count as decimal digits is left to ascii_text::to_integer.
  return ascii_text::to_integer(value.get_ref<const std::string&>());
}

std::string to_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  // Null becomes the empty text, whereas false becomes "false" and 3 becomes "3".
  if (value.is_null()) return "";
  return json_text::compact_ascii(value);
}

std::string to_trimmed_text(const Json& value) { return ascii_text::trim(to_text(value)); }

std::string to_word(const Json& value) { return ascii_text::to_lower(to_trimmed_text(value)); }

}  // namespace ovrana::settings
