#include "web/html/text_out.h"

namespace ovrana::html {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

class ParagraphWriter {
 public:
  explicit ParagraphWriter(std::vector<std::string>& paragraphs) : paragraphs_(paragraphs) {}

  void walk(const Node& node, bool preformatted) {
    if (node.is_text) {
      preformatted ? add_verbatim(node.text) : add_collapsed(node.text);
      return;
    }
    if (node.is(GUMBO_TAG_BR)) {
      preformatted ? current_.push_back('\n') : flush();
      return;
    }
    // Cells of one row stay on one line, apart.
    const bool cell = node.is(GUMBO_TAG_TD) || node.is(GUMBO_TAG_TH);
    const bool block = is_block(node.tag) && !cell;
    if (block) flush();
    const bool pre = preformatted || node.is(GUMBO_TAG_PRE);
    for (const auto& child : node.children) walk(*child, pre);
    if (block) flush();
    if (cell) pending_blank_ = true;
  }

  void flush() {
    while (!current_.empty() && is_space(current_.back())) current_.pop_back();
    size_t start = 0;
    while (start < current_.size() && current_[start] == '\n') ++start;
    if (start < current_.size()) paragraphs_.push_back(current_.substr(start));
    current_.clear();
    pending_blank_ = false;
  }

 private:
  void add_collapsed(const std::string& text) {
    for (char c : text) {
      if (is_space(c)) {
        pending_blank_ = !current_.empty();
        continue;
      }
      if (pending_blank_) current_.push_back(' ');
      pending_blank_ = false;
      current_.push_back(c);
    }
  }

  void add_verbatim(const std::string& text) {
    if (pending_blank_) current_.push_back(' ');
    pending_blank_ = false;
    current_ += text;
  }

  std::vector<std::string>& paragraphs_;
  std::string current_;
  bool pending_blank_ = false;
};

}  // namespace

void append_paragraphs(const Node& node, std::vector<std::string>& paragraphs) {
  ParagraphWriter writer(paragraphs);
  writer.walk(node, false);
  writer.flush();
}

std::string join_paragraphs(const std::vector<std::string>& paragraphs) {
  std::string text;
  for (const std::string& paragraph : paragraphs) {
    if (!text.empty()) text += "\n\n";
    text += paragraph;
  }
  return text;
}

}  // namespace ovrana::html
