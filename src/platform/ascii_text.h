#pragma once
// ASCII-only text rules for protocol words (header names, settings words,
// charsets): the same answer whatever the process locale.
#include <optional>
#include <string>
#include <string_view>

namespace ovrana::ascii_text {

// Space, tab, line feed, vertical tab, form feed, carriage return.
bool is_space(char c);
bool is_alpha(char c);
bool is_digit(char c);
bool is_alnum(char c);
// 0 to 15 for a hexadecimal digit of either case, -1 for any other byte.
int hex_value(char c);
// A-Z lowered; every other byte as is.
char to_lower(char c);
// Without leading and trailing ASCII white space.
std::string_view trim_view(std::string_view text);
std::string trim(std::string_view text);
// A-Z lowered; every other byte as is.
std::string to_lower(std::string_view text);
bool iequals(std::string_view a, std::string_view b);
bool istarts_with(std::string_view text, std::string_view prefix);
// The first place of `needle` at or after `from`, ignoring A-Z case; npos when absent.
size_t ifind(std::string_view text, std::string_view needle, size_t from = 0);
// Optional sign and 1 to 18 decimal digits, after trimming; nullopt otherwise.
std::optional<long long> to_integer(std::string_view text);

}  // namespace ovrana::ascii_text
