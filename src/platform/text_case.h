#pragma once
// Case-insensitive ordering of texts by code point.
#include <string_view>

namespace ovrana::text_case {

// Compares the lower-cased code points of two UTF-8 texts, one by one
// (negative, zero, positive). Invalid sequences compare byte by byte.
int compare_lowered(std::string_view a, std::string_view b);

}  // namespace ovrana::text_case
