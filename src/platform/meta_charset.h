#pragma once
// The charset a page declares in a <meta> tag near its start, found the way a
// browser prescans the bytes before it knows how to decode them.
#include <string>
#include <string_view>

namespace ovrana::meta_charset {

// How many leading bytes a browser prescans.
inline constexpr size_t PRESCAN_BYTES = 1024;

// The label of the first <meta charset> or <meta http-equiv="content-type"
// content="...charset=..."> within the first PRESCAN_BYTES of `bytes`, trimmed
// and lower-cased; comments and other tags are skipped. Empty when none.
std::string prescan(std::string_view bytes);

}  // namespace ovrana::meta_charset
