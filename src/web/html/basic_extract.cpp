#include "web/html/basic_extract.h"

#include "web/html/parse.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace ovrana::html {
namespace {

// Gumbo hands out a tree, but it remembers where each tag and text stood in
// the source. Sorted by that position they are the document's tokens again,
// and the skip depth sees tags exactly as written (an end tag the parser
// only implied is not there).
struct Token {
  size_t offset;
  enum Kind { Start, End, Text } kind;
  GumboTag tag;
  std::string text;
};

bool is_skipping_tag(GumboTag tag) {
  return tag == GUMBO_TAG_HEAD || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_NOSCRIPT;
}

// With a stack of its own: hostile pages nest elements tens of thousands deep.
std::vector<Token> collect_tokens(const GumboNode* document) {
  std::vector<Token> tokens;
  std::vector<const GumboNode*> stack{document};
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA || node->type == GUMBO_NODE_WHITESPACE) {
      tokens.push_back({node->v.text.start_pos.offset, Token::Text, GUMBO_TAG_UNKNOWN, node->v.text.text});
      continue;
    }
    const GumboVector* children = nullptr;
    if (node->type == GUMBO_NODE_DOCUMENT) {
      children = &node->v.document.children;
    } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
      const GumboElement& element = node->v.element;
      const bool written_start = element.original_tag.length > 0 && !(node->parse_flags & GUMBO_INSERTION_BY_PARSER);
      if (written_start) tokens.push_back({element.start_pos.offset, Token::Start, element.tag, {}});
      if (element.original_end_tag.length > 0) tokens.push_back({element.end_pos.offset, Token::End, element.tag, {}});
      children = &element.children;
    } else {
      continue;
    }
    for (unsigned i = children->length; i-- > 0;) stack.push_back(static_cast<const GumboNode*>(children->data[i]));
  }
  return tokens;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::string basic_extract(std::string_view html) {
  const ParsedDocument output = parse_document(html);
  std::vector<Token> tokens = collect_tokens(output->document);
  std::stable_sort(tokens.begin(), tokens.end(), [](const Token& a, const Token& b) { return a.offset < b.offset; });

  int depth = 0;
  std::string result;
  for (const Token& token : tokens) {
    if (token.kind == Token::Start && is_skipping_tag(token.tag)) {
      ++depth;
    } else if (token.kind == Token::End && is_skipping_tag(token.tag)) {
      depth = std::max(0, depth - 1);
    } else if (token.kind == Token::Text && depth == 0) {
      const std::string_view piece = trim(token.text);
      if (piece.empty()) continue;
      if (!result.empty()) result.push_back('\n');
      result.append(piece);
    }
  }
  return result;
}

}  // namespace ovrana::html
