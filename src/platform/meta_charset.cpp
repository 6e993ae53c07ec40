/*
 * Scans the first PRESCAN_BYTES of a page for a charset declared in a <meta> tag. prescan walks
 * the bytes from one '<' to the next, skipping comments, declarations and other tags whole; at a
 * <meta> it hands the shared position to meta_declaration, which reads attributes one by one
 * through next_attribute and leaves the position past them. A <meta> that declares nothing usable
 * lets the scan go on to the next tag.
 */
#include "platform/meta_charset.h"

#include "platform/ascii_text.h"

#include <optional>

namespace ovrana::meta_charset {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

struct Attribute {
  std::string name;  // lower-cased
  std::string value;
};

// Reads the attribute at `at` of a tag, moving past it; nullopt at the tag's end.
std::optional<Attribute> next_attribute(std::string_view s, size_t& at) {
  while (at < s.size() && (is_space(s[at]) || s[at] == '/')) ++at;
  // The position stays on the '>' so the caller's scan resumes from there.
  if (at >= s.size() || s[at] == '>') return std::nullopt;
  Attribute attribute;
  // A name may begin with "=", so the first character is taken as it is.
  do {
    attribute.name += ascii_text::to_lower(s[at]);
    ++at;
  } while (at < s.size() && s[at] != '=' && s[at] != '/' && s[at] != '>' && !is_space(s[at]));
  while (at < s.size() && is_space(s[at])) ++at;
  if (at >= s.size() || s[at] != '=') return attribute;
  ++at;
  while (at < s.size() && is_space(s[at])) ++at;
  if (at >= s.size()) return attribute;
  if (s[at] == '"' || s[at] == '\'') {
    const char quote = s[at++];
    const size_t end = s.find(quote, at);
    // An unclosed quote takes the rest of the scanned bytes as the value and leaves the position
    // at the end.
    attribute.value = s.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? s.size() : end + 1;
    return attribute;
  }
  while (at < s.size() && s[at] != '>' && !is_space(s[at])) attribute.value += s[at++];
  return attribute;
}

// The charset named in a content attribute ("text/html; charset=utf-8").
std::string charset_in_content(std::string_view content) {
  const std::string lower = ascii_text::to_lower(content);
  // Occurrences not followed by "=" are passed over, so "charsetx; charset=utf-8" still gives
  // "utf-8".
  for (size_t at = lower.find("charset"); at != std::string::npos; at = lower.find("charset", at + 1)) {
    size_t p = at + 7;
    while (p < lower.size() && is_space(lower[p])) ++p;
    if (p >= lower.size() || lower[p] != '=') continue;
    ++p;
    while (p < lower.size() && is_space(lower[p])) ++p;
    if (p >= lower.size()) return "";
    if (lower[p] == '"' || lower[p] == '\'') {
      const size_t end = lower.find(lower[p], p + 1);
      // An unclosed quote gives no charset at all.
      return end == std::string::npos ? "" : lower.substr(p + 1, end - p - 1);
    }
    const size_t end = lower.find_first_of("; \t\n\f\r", p);
    return lower.substr(p, end == std::string::npos ? std::string::npos : end - p);
  }
  return "";
}

// The charset a <meta> tag declares, its attributes read from `at`.
std::string meta_declaration(std::string_view s, size_t& at) {
  bool pragma = false;
  std::optional<bool> needs_pragma;
  std::string charset;
  bool seen_content = false;
  bool seen_charset = false;
  while (auto attribute = next_attribute(s, at)) {
    if (attribute->name == "http-equiv") {
      pragma = pragma || ascii_text::iequals(ascii_text::trim_view(attribute->value), "content-type");
    } else if (attribute->name == "content" && !seen_content && !seen_charset) {
      seen_content = true;
      if (std::string found = charset_in_content(attribute->value); !found.empty()) {
        charset = std::move(found);
        needs_pragma = true;
      }
    } else if (attribute->name == "charset" && !seen_charset) {
      seen_charset = true;
      charset = attribute->value;
      needs_pragma = false;
    }
  }
  // Empty when nothing named a charset, or when it came from content and no
  // http-equiv="content-type" stood anywhere in the tag; for example charset="UTF-8 " gives
  // "utf-8".
  if (!needs_pragma || (*needs_pragma && !pragma)) return "";
  return ascii_text::to_lower(ascii_text::trim_view(charset));
}

// Moves past the attributes of a tag that is not a <meta>.
void skip_attributes(std::string_view s, size_t& at) {
  while (next_attribute(s, at)) {
  }
}

}  // namespace

std::string prescan(std::string_view bytes) {
  const std::string_view s = bytes.substr(0, PRESCAN_BYTES);
  size_t at = 0;
  while (at < s.size()) {
    if (s[at] != '<') {
      ++at;
      continue;
    }
    const std::string_view rest = s.substr(at);
    if (rest.starts_with("<!--")) {
      // Searching from the comment's second dash lets "<!-->" close itself; an unclosed comment
      // ends the scan with no result.
      const size_t end = s.find("-->", at + 2);
      if (end == std::string_view::npos) return "";
      at = end + 3;
    } else if (rest.size() > 5 && ascii_text::iequals(rest.substr(0, 5), "<meta") &&
               (is_space(rest[5]) || rest[5] == '/')) {
      // Past "<meta" and the space or slash that follows it.
      at += 6;
      if (std::string charset = meta_declaration(s, at); !charset.empty()) return charset;
    } else if ((rest.size() > 1 && is_letter(rest[1])) || (rest.size() > 2 && rest[1] == '/' && is_letter(rest[2]))) {
      // A tag's name ends at whitespace or '>'; a tag cut off by the scan limit ends the scan.
      at = s.find_first_of(" \t\n\f\r>", at);
      if (at == std::string_view::npos) return "";
      skip_attributes(s, at);
    } else if (rest.starts_with("<!") || rest.starts_with("</") || rest.starts_with("<?")) {
      at = s.find('>', at);
      if (at == std::string_view::npos) return "";
    } else {
      // A '<' that starts no tag is plain text.
      ++at;
    }
  }
  return "";
}

}  // namespace ovrana::meta_charset
