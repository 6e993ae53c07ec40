#pragma once
// A small mutable copy of gumbo's tree for the main-content extractor, which
// removes and regroups nodes as it goes (gumbo's own tree is read-only).
#include <gumbo.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ovrana::html {

struct Node {
  bool is_text = false;
  GumboTag tag = GUMBO_TAG_UNKNOWN;
  std::string text;        // text nodes: decoded text as written
  std::string class_name;  // elements: attribute values, empty when absent
  std::string id;
  std::string role;
  Node* parent = nullptr;
  std::vector<std::unique_ptr<Node>> children;

  // The extractor's working state.
  double score = 0;
  bool scored = false;

  bool is(GumboTag t) const { return !is_text && tag == t; }
};

// The body of the page (or the document element when there is none), with
// comments, and the elements a reader never sees (hidden, script, style,
// head matter, embedded objects, images), already left out. Never null.
std::unique_ptr<Node> parse_body(std::string_view html);

// A deep copy of the node (working state included) under `parent`.
std::unique_ptr<Node> clone(const Node& node, Node* parent);

// All text below the node, white space runs collapsed to one blank, trimmed.
std::string inner_text(const Node& node);
// Length of inner_text in characters (code points).
size_t text_length(const Node& node);
// Share of the node's text that sits inside links, 0 to 1.
double link_density(const Node& node);
// Characters (code points) of UTF-8 text.
size_t code_points(std::string_view text);
// Commas of Latin and CJK writing (",", "，", "、").
size_t count_commas(std::string_view text);

// Elements below the node (not the node itself) with that tag.
std::vector<Node*> descendants(Node& node, GumboTag tag);

bool is_block(GumboTag tag);

// ASCII letters lower-cased (class names, ids and attribute words).
std::string lower_ascii(std::string text);

}  // namespace ovrana::html
