#pragma once
// Plain text of an extracted article: one paragraph per block, blank lines between.
#include "web/html/dom.h"

#include <string>
#include <vector>

namespace ovrana::html {

// Appends the paragraphs of the node's subtree: every block element and line
// break ends a paragraph; white space runs inside one collapse to a blank,
// except in preformatted text, which keeps its lines.
void append_paragraphs(const Node& node, std::vector<std::string>& paragraphs);
// The paragraphs separated by blank lines.
std::string join_paragraphs(const std::vector<std::string>& paragraphs);

}  // namespace ovrana::html
