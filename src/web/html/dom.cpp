/*
 * Turns gumbo's parse of a page into a lighter tree of Node values holding only what can be shown:
 * an element whose tag never_shown lists, or one marked hidden, is dropped with everything beneath
 * it. parse_body copies from the body element (or the root when there is none) with an explicit
 * stack and folds nesting past MAX_DEPTH into the node at that depth. The other functions measure
 * that tree: inner_text joins its texts with block boundaries as single blanks, and text_length,
 * link_density and count_commas count on that text. collect, descendants and clone recurse, which
 * the depth limit keeps shallow.
 */
#include "web/html/dom.h"

#include "platform/ascii_text.h"
#include "web/html/parse.h"

#include <algorithm>

namespace ovrana::html {
namespace {

// Besides hidden containers, the list covers form controls, media, embedded documents and the
// title, whose whole subtree is skipped.
bool never_shown(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_CANVAS:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_TITLE: return true;
    default: return false;
  }
}

std::string attribute(const GumboElement& element, const char* name) {
  const GumboAttribute* found = gumbo_get_attribute(&element.attributes, name);
  return found ? found->value : "";
}

// The hidden attribute counts by mere presence, whatever its value; aria-hidden is compared
// without case.
bool hidden(const GumboElement& element) {
  if (gumbo_get_attribute(&element.attributes, "hidden")) return true;
  if (lower_ascii(attribute(element, "aria-hidden")) == "true") return true;
  std::string style = lower_ascii(attribute(element, "style"));
  // With case and all blanks removed, a style such as "Display : None" matches "display:none".
  style.erase(std::remove_if(style.begin(), style.end(), ascii_text::is_space), style.end());
  return style.find("display:none") != std::string::npos || style.find("visibility:hidden") != std::string::npos;
}

// Elements nested deeper than this are not kept as nodes: their text joins
// the element at this depth. Real pages stay far below it; hostile ones would
// otherwise make every later walk of the tree as deep as their nesting.
constexpr size_t MAX_DEPTH = 160;

std::unique_ptr<Node> text_node(std::string text, Node* parent) {
  auto node = std::make_unique<Node>();
  node->is_text = true;
  node->text = std::move(text);
  node->parent = parent;
  return node;
}

// The visible part of gumbo's tree below `source`, in document order, walked
// with a stack of its own, however deep the markup.
std::unique_ptr<Node> copy_tree(const GumboNode* source) {
  // Only an element can be a root: a text node, or a root that is never shown or hidden, gives
  // nullptr.
  if (source->type != GUMBO_NODE_ELEMENT && source->type != GUMBO_NODE_TEMPLATE) return nullptr;
  if (never_shown(source->v.element.tag) || hidden(source->v.element)) return nullptr;
  auto root = std::make_unique<Node>();
  struct Pending {
    const GumboNode* source;
    Node* parent;  // the node the copy goes into (the kept ancestor when too deep)
    size_t depth;
  };
  // The root entry has no parent, which is how the loop below recognises it.
  std::vector<Pending> stack{{source, nullptr, 0}};
  while (!stack.empty()) {
    const Pending item = stack.back();
    stack.pop_back();
    const GumboNode* from = item.source;
    if (from->type == GUMBO_NODE_TEXT || from->type == GUMBO_NODE_CDATA || from->type == GUMBO_NODE_WHITESPACE) {
      item.parent->children.push_back(text_node(from->v.text.text, item.parent));
      continue;
    }
    if (from->type != GUMBO_NODE_ELEMENT && from->type != GUMBO_NODE_TEMPLATE) continue;
    const GumboElement& element = from->v.element;
    if (never_shown(element.tag) || hidden(element)) continue;
    Node* into = nullptr;
    if (!item.parent) {
      into = root.get();
    } else if (item.depth < MAX_DEPTH) {
      item.parent->children.push_back(std::make_unique<Node>());
      into = item.parent->children.back().get();
      into->parent = item.parent;
    }
    if (into) {
      into->tag = element.tag;
      into->class_name = attribute(element, "class");
      into->id = attribute(element, "id");
      into->role = lower_ascii(attribute(element, "role"));
    } else {
      // Too deep: a blank keeps the words of flattened blocks apart.
      into = item.parent;
      // Flattened blocks get a blank before them only: two paragraphs "a" and "b" add " ", "a", "
      // ", "b" to the kept node.
      if (is_block(element.tag) || element.tag == GUMBO_TAG_BR) into->children.push_back(text_node(" ", into));
    }
    // Children are pushed last to first so they pop in document order.
    for (unsigned i = element.children.length; i-- > 0;)
      stack.push_back({static_cast<const GumboNode*>(element.children.data[i]), into, item.depth + 1});
  }
  return root;
}

// Looks only among the root's direct children.
const GumboNode* find_body(const GumboNode* root) {
  if (root->type != GUMBO_NODE_ELEMENT) return nullptr;
  const GumboVector& children = root->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(children.data[i]);
    if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY) return child;
  }
  return nullptr;
}

// For two paragraphs "a" and "b" this gives " a  b "; inner_text then collapses it to "a b". A br
// adds a blank before it only.
void append_text(const Node& node, std::string& out) {
  if (node.is_text) {
    out += node.text;
    return;
  }
  // Block boundaries separate words even where the markup has no blank.
  if (is_block(node.tag) || node.is(GUMBO_TAG_BR)) out.push_back(' ');
  for (const auto& child : node.children) append_text(*child, out);
  if (is_block(node.tag)) out.push_back(' ');
}

void collect(Node& node, GumboTag tag, std::vector<Node*>& found) {
  for (const auto& child : node.children) {
    if (child->is(tag)) found.push_back(child.get());
    if (!child->is_text) collect(*child, tag, found);
  }
}

}  // namespace

std::unique_ptr<Node> parse_body(std::string_view html) {
  const ParsedDocument output = parse_document(html);
  const GumboNode* body = find_body(output->root);
  // Without a body element the copy starts at the root itself.
  auto tree = copy_tree(body ? body : output->root);
  if (!tree) {
    // A hidden body still yields a node, only an empty one.
    tree = std::make_unique<Node>();
    tree->tag = GUMBO_TAG_BODY;
  }
  return tree;
}

// Deep copy with parent pointers aimed at the new nodes; score and scored are carried over.
std::unique_ptr<Node> clone(const Node& node, Node* parent) {
  auto copy = std::make_unique<Node>();
  copy->is_text = node.is_text;
  copy->tag = node.tag;
  copy->text = node.text;
  copy->class_name = node.class_name;
  copy->id = node.id;
  copy->role = node.role;
  copy->score = node.score;
  copy->scored = node.scored;
  copy->parent = parent;
  for (const auto& child : node.children) copy->children.push_back(clone(*child, copy.get()));
  return copy;
}

std::string inner_text(const Node& node) {
  std::string raw;
  append_text(node, raw);
  std::string text;
  bool pending_blank = false;
  for (char c : raw) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      // Any run of whitespace becomes one blank, placed only when more text follows, so there is
      // never a leading or trailing one: " a \n\n b " gives "a b".
      pending_blank = !text.empty();
      continue;
    }
    if (pending_blank) text.push_back(' ');
    pending_blank = false;
    text.push_back(c);
  }
  return text;
}

size_t code_points(std::string_view text) {
  // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte character counts
  // once.
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

size_t text_length(const Node& node) { return code_points(inner_text(node)); }

// Share of the node's characters that lie inside links, capped at 1: 50 of 200 gives 0.25, and a
// node with no text gives 0.
double link_density(const Node& node) {
  const size_t total = text_length(node);
  if (total == 0) return 0;
  size_t in_links = 0;
  std::vector<Node*> links;
  collect(const_cast<Node&>(node), GUMBO_TAG_A, links);
  for (const Node* link : links) in_links += text_length(*link);
  return std::min(1.0, static_cast<double>(in_links) / static_cast<double>(total));
}

size_t count_commas(std::string_view text) {
  size_t count = 0;
  // Three comma forms, the two non-ASCII ones written as UTF-8 byte sequences; each search resumes
  // after the previous match, so matches never overlap.
  for (std::string_view comma : {",", "\xEF\xBC\x8C", "\xE3\x80\x81"}) {
    for (size_t at = text.find(comma); at != std::string_view::npos; at = text.find(comma, at + comma.size())) ++count;
  }
  return count;
}

std::vector<Node*> descendants(Node& node, GumboTag tag) {
  std::vector<Node*> found;
  collect(node, tag, found);
  return found;
}

std::string lower_ascii(std::string text) { return ascii_text::to_lower(text); }

// Inline tags such as a or span are not listed, so their text runs straight into the words next to
// them.
bool is_block(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_SUMMARY: return true;
    default: return false;
  }
}

}  // namespace ovrana::html
