#include "web/html/readability.h"

#include "web/html/dom.h"
#include "web/html/text_out.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace ovrana::html {
namespace {

// Paragraphs shorter than this say nothing about where the article is.
constexpr size_t MIN_PARAGRAPH_CHARS = 25;
// A result this short makes the next, more lenient pass worth a try.
constexpr size_t ENOUGH_TEXT_CHARS = 200;

constexpr std::array UNLIKELY_WORDS{
    "-ad-",         "banner",   "breadcrumb", "combx",      "comment",     "community",  "cookie",     "disqus",
    "extra",        "footer",   "gdpr",       "header",     "legends",     "menu",       "related",    "remark",
    "replies",      "rss",      "share",      "shoutbox",   "sidebar",     "skyscraper", "social",     "sponsor",
    "supplemental", "ad-break", "agegate",    "pagination", "pager",       "popup",      "newsletter", "subscribe",
    "signup",       "toolbar",  "navbar",     "widget",     "editsection", "advert",     "ad-slot"};
constexpr std::array MAYBE_WORDS{"and", "article", "body", "column", "content", "main", "shadow", "post"};
constexpr std::array POSITIVE_WORDS{"article", "body",       "content", "entry", "hentry", "h-entry", "main",
                                    "page",    "pagination", "post",    "text",  "blog",   "story"};
constexpr std::array NEGATIVE_WORDS{"-ad-",    "hidden",     "hid",        "banner",   "combx",  "comment",  "com-",
                                    "contact", "foot",       "footer",     "footnote", "gdpr",   "masthead", "media",
                                    "meta",    "outbrain",   "promo",      "related",  "scroll", "share",    "shoutbox",
                                    "sidebar", "skyscraper", "sponsor",    "shopping", "tags",   "tool",     "widget",
                                    "nav",     "menu",       "breadcrumb", "copyright"};
// Author lines, datelines and source notes around an article's text.
constexpr std::array BYLINE_WORDS{"byline",     "author",       "dateline", "post-meta",
                                  "entry-meta", "article-meta", "source",   "editor"};
constexpr size_t MAX_BYLINE_CHARS = 100;
constexpr std::array UNLIKELY_ROLES{"menu",        "menubar", "complementary", "navigation",  "alert",
                                    "alertdialog", "dialog",  "banner",        "contentinfo", "search"};

struct Pass {
  bool strip_unlikely;
  bool weigh_classes;
  bool clean_conditionally;
};
constexpr std::array PASSES{Pass{true, true, true}, Pass{false, true, true}, Pass{false, false, true},
                            Pass{false, false, false}};

template <size_t N>
bool mentions(const std::string& haystack, const std::array<const char*, N>& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](const char* word) { return haystack.find(word) != std::string::npos; });
}

std::string class_and_id(const Node& node) { return lower_ascii(node.class_name + " " + node.id); }

int class_weight(const Node& node, const Pass& pass) {
  if (!pass.weigh_classes) return 0;
  int weight = 0;
  for (const std::string& value : {lower_ascii(node.class_name), lower_ascii(node.id)}) {
    if (value.empty()) continue;
    if (mentions(value, NEGATIVE_WORDS)) weight -= 25;
    if (mentions(value, POSITIVE_WORDS)) weight += 25;
  }
  return weight;
}

// Page furniture by its tag alone; the article never lives in these.
bool furniture_tag(GumboTag tag) {
  return tag == GUMBO_TAG_NAV || tag == GUMBO_TAG_ASIDE || tag == GUMBO_TAG_FOOTER || tag == GUMBO_TAG_MENU;
}

bool unlikely_candidate(const Node& node) {
  if (node.is(GUMBO_TAG_BODY) || node.is(GUMBO_TAG_A) || node.is(GUMBO_TAG_ARTICLE) || node.is(GUMBO_TAG_MAIN))
    return false;
  if (std::find(UNLIKELY_ROLES.begin(), UNLIKELY_ROLES.end(), node.role) != UNLIKELY_ROLES.end()) return true;
  const std::string names = class_and_id(node);
  return mentions(names, UNLIKELY_WORDS) && !mentions(names, MAYBE_WORDS);
}

bool byline(const Node& node) {
  return mentions(class_and_id(node), BYLINE_WORDS) && text_length(node) < MAX_BYLINE_CHARS;
}

void strip_unlikely(Node& node, const Pass& pass) {
  for (size_t i = 0; i < node.children.size();) {
    Node& child = *node.children[i];
    if (!child.is_text &&
        (furniture_tag(child.tag) || byline(child) || (pass.strip_unlikely && unlikely_candidate(child)))) {
      node.children.erase(node.children.begin() + static_cast<long>(i));
      continue;
    }
    if (!child.is_text) strip_unlikely(child, pass);
    ++i;
  }
}

bool has_block_child(const Node& node) {
  return std::any_of(node.children.begin(), node.children.end(),
                     [](const auto& child) { return !child->is_text && is_block(child->tag); });
}

// Paragraph-like nodes: paragraphs, cells, preformatted text, and blocks that
// hold only inline content (many pages write paragraphs as bare divs).
bool paragraph_like(const Node& node) {
  if (node.is_text) return false;
  switch (node.tag) {
    // A data table's row reads as one line; rows of a layout table hold blocks.
    case GUMBO_TAG_TR:
      return std::none_of(node.children.begin(), node.children.end(),
                          [](const auto& cell) { return !cell->is_text && has_block_child(*cell); });
    case GUMBO_TAG_P:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_BLOCKQUOTE: return true;
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_LI: return !has_block_child(node);
    default: return false;
  }
}

void collect_paragraphs(Node& node, std::vector<Node*>& found) {
  for (const auto& child : node.children) {
    if (child->is_text) continue;
    if (paragraph_like(*child)) {
      found.push_back(child.get());
    } else {
      collect_paragraphs(*child, found);
    }
  }
}

int tag_base_score(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_MAIN: return 5;
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_BLOCKQUOTE: return 3;
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_FORM: return -3;
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_TH: return -5;
    default: return 0;
  }
}

void initialise(Node& node, const Pass& pass, std::vector<Node*>& candidates) {
  if (node.scored) return;
  node.scored = true;
  node.score = tag_base_score(node.tag) + class_weight(node, pass);
  candidates.push_back(&node);
}

// Each paragraph lends its score to the blocks around it, less the further up.
std::vector<Node*> score_candidates(Node& root, const Pass& pass) {
  std::vector<Node*> paragraphs;
  collect_paragraphs(root, paragraphs);
  std::vector<Node*> candidates;
  for (Node* paragraph : paragraphs) {
    const std::string text = inner_text(*paragraph);
    const size_t length = text_length(*paragraph);
    if (length < MIN_PARAGRAPH_CHARS) continue;
    const double score =
        1.0 + static_cast<double>(count_commas(text)) + std::min<double>(static_cast<double>(length / 100), 3.0);
    // A block of its own text (a bare div) counts as its own first container.
    Node* container = paragraph->is(GUMBO_TAG_P) || paragraph->is(GUMBO_TAG_TD) || paragraph->is(GUMBO_TAG_TR)
                          ? paragraph->parent
                          : paragraph;
    for (int level = 0; container && level < 5; ++level, container = container->parent) {
      initialise(*container, pass, candidates);
      const double divider = level == 0 ? 1.0 : level == 1 ? 2.0 : level * 3.0;
      container->score += score / divider;
    }
  }
  for (Node* candidate : candidates) candidate->score *= 1.0 - link_density(*candidate);
  return candidates;
}

bool contains(const Node& ancestor, const Node* node) {
  for (; node; node = node->parent)
    if (node == &ancestor) return true;
  return false;
}

// When several candidates of nearly the top score sit side by side (posts of
// a thread, sections of a document), their common container is the article.
Node* widen_top(Node* top, std::vector<Node*> candidates) {
  std::sort(candidates.begin(), candidates.end(), [](const Node* a, const Node* b) { return a->score > b->score; });
  std::vector<Node*> close;
  for (size_t i = 0; i < candidates.size() && i < 6; ++i)
    if (candidates[i] != top && candidates[i]->score >= top->score * 0.75 && !contains(*candidates[i], top) &&
        !contains(*top, candidates[i]))
      close.push_back(candidates[i]);
  if (close.size() < 2) return top;
  for (Node* ancestor = top->parent; ancestor; ancestor = ancestor->parent) {
    const auto inside = std::count_if(close.begin(), close.end(), [&](Node* c) { return contains(*ancestor, c); });
    if (inside >= 2) return ancestor;
  }
  return top;
}

bool ends_sentence(const std::string& text) {
  for (std::string_view end : {".", "!", "?", "\xE3\x80\x82", "\xEF\xBC\x81", "\xEF\xBC\x9F"})
    if (text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0) return true;
  return false;
}

// The top candidate and those of its siblings that read like more of it.
std::vector<const Node*> merge_siblings(Node& top) {
  if (!top.parent) return {&top};
  const double threshold = std::max(10.0, top.score * 0.2);
  std::vector<const Node*> parts;
  for (const auto& sibling_owner : top.parent->children) {
    const Node& sibling = *sibling_owner;
    if (&sibling == &top) {
      parts.push_back(&sibling);
      continue;
    }
    if (sibling.is_text) continue;
    double bonus = 0;
    if (!top.class_name.empty() && sibling.class_name == top.class_name) bonus = top.score * 0.2;
    if (sibling.scored && sibling.score + bonus >= threshold) {
      parts.push_back(&sibling);
    } else if (sibling.is(GUMBO_TAG_P)) {
      const std::string text = inner_text(sibling);
      const size_t length = text_length(sibling);
      const double density = link_density(sibling);
      if ((length > 80 && density < 0.25) || (length > 0 && density == 0 && ends_sentence(text)))
        parts.push_back(&sibling);
    }
  }
  return parts;
}

// Lists of links, link clouds and thin boxes inside the article.
void clean_conditionally(Node& node, const Pass& pass) {
  for (size_t i = 0; i < node.children.size();) {
    Node& child = *node.children[i];
    if (child.is_text) {
      ++i;
      continue;
    }
    const bool judged = child.is(GUMBO_TAG_DIV) || child.is(GUMBO_TAG_SECTION) || child.is(GUMBO_TAG_UL) ||
                        child.is(GUMBO_TAG_OL) || child.is(GUMBO_TAG_TABLE) || child.is(GUMBO_TAG_HEADER);
    bool remove = false;
    if (judged) {
      const int weight = class_weight(child, pass);
      const double score = child.scored ? child.score : 0;
      if (weight + score < 0) {
        remove = true;
      } else if (count_commas(inner_text(child)) < 10) {
        const double density = link_density(child);
        const bool is_list = child.is(GUMBO_TAG_UL) || child.is(GUMBO_TAG_OL);
        const size_t items = descendants(child, GUMBO_TAG_LI).size();
        // Rows of a data table are its paragraphs.
        const size_t paragraphs = descendants(child, GUMBO_TAG_P).size() + descendants(child, GUMBO_TAG_TR).size();
        remove = (density > 0.2 && weight < 25) || density > 0.5 || (!is_list && items > paragraphs + 2);
      }
    }
    if (remove) {
      node.children.erase(node.children.begin() + static_cast<long>(i));
      continue;
    }
    clean_conditionally(child, pass);
    ++i;
  }
}

// The page's headline often sits just outside the blocks that hold its text.
const Node* headline_outside(const std::vector<const Node*>& parts) {
  const Node& top = *parts.front();
  const auto in_parts = [&](const Node* node) {
    return std::any_of(parts.begin(), parts.end(), [&](const Node* part) { return contains(*part, node); });
  };
  for (const Node* part : parts)
    if (!descendants(const_cast<Node&>(*part), GUMBO_TAG_H1).empty()) return nullptr;
  const Node* ancestor = top.parent;
  for (int level = 0; ancestor && level < 3; ++level, ancestor = ancestor->parent) {
    for (const Node* headline : descendants(const_cast<Node&>(*ancestor), GUMBO_TAG_H1))
      if (!in_parts(headline)) return headline;
  }
  return nullptr;
}

std::string extract_with(const Node& body, const Pass& pass) {
  std::unique_ptr<Node> root = clone(body, nullptr);
  strip_unlikely(*root, pass);
  std::vector<Node*> candidates = score_candidates(*root, pass);
  if (candidates.empty()) return "";
  Node* top = *std::max_element(candidates.begin(), candidates.end(),
                                [](const Node* a, const Node* b) { return a->score < b->score; });
  top = widen_top(top, candidates);

  std::vector<std::string> paragraphs;
  const std::vector<const Node*> parts = merge_siblings(*top);
  if (const Node* headline = headline_outside(parts)) append_paragraphs(*headline, paragraphs);
  for (const Node* part : parts) {
    // Cleaning works on a copy of the part's subtree held by a fresh root.
    // Cleaning judges what the part holds, never the part itself.
    const std::unique_ptr<Node> copy = clone(*part, nullptr);
    if (pass.clean_conditionally) clean_conditionally(*copy, pass);
    append_paragraphs(*copy, paragraphs);
  }
  return join_paragraphs(paragraphs);
}

}  // namespace

std::string readability_extract(std::string_view html) {
  const std::unique_ptr<Node> body = parse_body(html);
  std::string longest;
  size_t longest_length = 0;
  for (const Pass& pass : PASSES) {
    std::string text = extract_with(*body, pass);
    const size_t length = code_points(text);
    if (length >= ENOUGH_TEXT_CHARS) return text;
    if (length > longest_length) {
      longest = std::move(text);
      longest_length = length;
    }
  }
  return longest;
}

}  // namespace ovrana::html
