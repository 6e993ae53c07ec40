#pragma once
// The page texts embedded into the binary (src/main/pages), one constant per page
// file (kTitlebarJs for titlebar.js, generated at build time), and the plain text
// substitution of their __OC_...__ placeholders.
#include "main/pages/embedded_pages.h"

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovrana::pages {

struct PageFile {
  std::string_view name;
  std::string_view text;
};
// Every page file of the build, for checks that must see them all.
std::span<const PageFile> all();

using Substitutions = std::vector<std::pair<std::string, std::string>>;
// Replaces every occurrence of each placeholder, in the order given.
std::string fill_placeholders(std::string_view page, const Substitutions& substitutions);
// Replaces the placeholders of `page` only: a value that contains another
// placeholder's name stays as it is. For values that come from outside.
std::string fill_in_one_pass(std::string_view page, const Substitutions& substitutions);
// The value in double quotes with JSON escapes, non-ASCII left as is.
std::string json_string_literal(const std::string& value);
// "true" or "false", as a script literal.
inline std::string js_bool(bool value) { return value ? "true" : "false"; }

}  // namespace ovrana::pages
