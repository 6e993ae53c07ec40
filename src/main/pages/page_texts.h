#pragma once
// The page texts embedded into the binary (src/main/pages), and the plain text
// substitution of their __OC_...__ placeholders.
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ovrana::pages {

// File name → content, for every page file of the build.
const std::map<std::string, std::string>& all();
// The content of one page file; empty when the build has no such file.
std::string text(const std::string& file_name);

using Substitutions = std::vector<std::pair<std::string, std::string>>;
// Replaces every occurrence of each placeholder, in the order given.
std::string fill_placeholders(std::string page, const Substitutions& substitutions);
// Replaces the placeholders of `page` only: a value that contains another
// placeholder's name stays as it is. For values that come from outside.
std::string fill_in_one_pass(const std::string& page, const Substitutions& substitutions);
// The value in double quotes with JSON escapes, non-ASCII left as is.
std::string json_string_literal(const std::string& value);
// "true" or "false", as a script literal.
inline std::string js_bool(bool value) { return value ? "true" : "false"; }

}  // namespace ovrana::pages
