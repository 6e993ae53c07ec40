/*
 * Turns the project's insertion-ordered JSON values into text and back. Every writer replaces
 * invalid UTF-8 instead of throwing; the sorted form first rebuilds the value as a plain
 * nlohmann::json, whose objects keep their keys sorted. Parsing runs a bracket count over the raw
 * text first, so nesting beyond MAX_DEPTH is refused before any tree is built.
 */
#include "platform/json.h"

#include <cstdint>

namespace ovrana::json_text {

namespace {

// Invalid UTF-8 in a text must never make a frame or file unwritable.
constexpr auto kReplace = nlohmann::json::error_handler_t::replace;

// Recurses once per level, hence parse's depth cap; null and any type not listed here come out as
// null.
nlohmann::json sorted_copy(const Json& value) {
  if (value.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, member] : value.items()) out[key] = sorted_copy(member);
    return out;
  }
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& element : value) out.push_back(sorted_copy(element));
    return out;
  }
  switch (value.type()) {
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::number_integer: return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: return value.get<std::uint64_t>();
    case Json::value_t::number_float: return value.get<double>();
    default: return nullptr;
  }
}

// Counts brackets outside strings, so a too deep text is refused before a tree is built.
bool nested_too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With MAX_DEPTH at 256, the text is refused as soon as a 257th bracket is open at once.
      if (++depth > MAX_DEPTH) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::string compact_ascii(const Json& value) { return value.dump(-1, ' ', true, kReplace); }

std::string sorted_compact_ascii_line(const Json& value) {
  return sorted_copy(value).dump(-1, ' ', true, kReplace) + "\n";
}

std::string pretty_utf8(const Json& value) { return value.dump(2, ' ', false, kReplace); }

std::optional<Json> parse(std::string_view text) {
  if (nested_too_deep(text)) return std::nullopt;
  // With no callback and exceptions off, malformed text yields a discarded value instead of
  // throwing.
  Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

std::string type_name(const Json& value) {
  // Checked first because the library names every number "number"; unsigned values also count as
  // integers here.
  if (value.is_number_integer()) return "integer";
  if (value.is_number_float()) return "number";
  return value.type_name();
}

}  // namespace ovrana::json_text
