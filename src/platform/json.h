#pragma once
// The project's one JSON type and its text forms. Members keep insertion order,
// like the records the tools and the settings file are written with.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace ovrana {

using Json = nlohmann::ordered_json;

namespace json_text {

// Compact, non-ASCII as \u escapes (frames on the wire).
std::string compact_ascii(const Json& value);
// Compact, keys sorted at every level, non-ASCII as \u escapes, trailing line feed
// (the local server's own answers).
std::string sorted_compact_ascii_line(const Json& value);
// Two-space indent, non-ASCII as is, no trailing newline (the settings file).
std::string pretty_utf8(const Json& value);
// Deeper nesting is refused: copying or writing out a value recurses once per level.
inline constexpr int MAX_DEPTH = 256;
// Parses without throwing; nullopt for malformed text and for arrays and objects
// nested deeper than MAX_DEPTH.
std::optional<Json> parse(std::string_view text);
// A short name of the JSON type, for error texts ("string", "integer", ...).
std::string type_name(const Json& value);

}  // namespace json_text
}  // namespace ovrana
