#pragma once
// The basic text extractor: every visible text piece of a page, one per line.
#include <string>
#include <string_view>

namespace ovrana::html {

// Walks the page's tags and texts in source order with a skip depth: a start
// tag head, style, script or noscript raises it, the matching end tag lowers
// it (never below 0). Text met at depth 0 is trimmed and, when anything is
// left, kept. A head that is never closed therefore hides everything after it.
std::string basic_extract(std::string_view html);

}  // namespace ovrana::html
