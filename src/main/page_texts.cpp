/*
 * Looks up page texts by file name, fills their placeholders by plain text replacement, and quotes
 * values as JSON string literals.
 */
#include "main/page_texts.h"

#include "platform/json.h"

namespace ovrana::pages {

std::string text(const std::string& file_name) {
  const auto& pages = all();
  const auto it = pages.find(file_name);
  // An unknown name gives an empty text, not an error.
  return it == pages.end() ? std::string() : it->second;
}

std::string fill_placeholders(std::string page, const Substitutions& substitutions) {
  for (const auto& [placeholder, value] : substitutions) {
    // An empty placeholder would match at the same position forever, since from would never
    // advance.
    if (placeholder.empty()) continue;
    std::string out;
    size_t from = 0;
    for (size_t at = page.find(placeholder); at != std::string::npos; at = page.find(placeholder, from)) {
      out.append(page, from, at - from);
      out += value;
      from = at + placeholder.size();
    }
    out.append(page, from, std::string::npos);
    // Substitutions apply in order, each over the result of the ones before, so a value that
    // contains a later placeholder gets filled too.
    page = std::move(out);
  }
  return page;
}

std::string json_string_literal(const std::string& value) { return json_text::pretty_utf8(Json(value)); }

}  // namespace ovrana::pages
