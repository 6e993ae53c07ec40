/*
 * Puts values into page text in place of placeholder names, either one replacement pass per
 * placeholder in list order or one left-to-right scan that never rescans inserted values; it also
 * quotes a value as a JSON string for use in scripts.
 */
#include "main/pages/page_texts.h"

#include "platform/json.h"

#include <algorithm>

namespace ovrana::pages {

std::string fill_placeholders(std::string_view page_text, const Substitutions& substitutions) {
  std::string page(page_text);
  // Each pass runs on the result of the one before, so {"__A__","__B__"} followed by {"__B__","x"}
  // turns "__A__" into "x".
  for (const auto& [placeholder, value] : substitutions) {
    // An empty name matches at `from` every time, so the loop would never end.
    if (placeholder.empty()) continue;
    std::string out;
    size_t from = 0;
    for (size_t at = page.find(placeholder); at != std::string::npos; at = page.find(placeholder, from)) {
      out.append(page, from, at - from);
      out += value;
      from = at + placeholder.size();
    }
    out.append(page, from, std::string::npos);
    page = std::move(out);
  }
  return page;
}

std::string fill_in_one_pass(std::string_view page, const Substitutions& substitutions) {
  std::string out;
  size_t from = 0;
  while (from < page.size()) {
    size_t nearest = std::string::npos;
    const std::pair<std::string, std::string>* chosen = nullptr;
    for (const auto& substitution : substitutions) {
      if (substitution.first.empty()) continue;
      const size_t at = page.find(substitution.first, from);
      // The strict < keeps the earlier list entry when two names match at the same position.
      if (at < nearest) {
        nearest = at;
        chosen = &substitution;
      }
    }
    if (!chosen) break;
    out.append(page, from, nearest - from);
    out += chosen->second;
    from = nearest + chosen->first.size();
  }
  out.append(page, std::min(from, page.size()), std::string::npos);
  return out;
}

std::string json_string_literal(const std::string& value) { return json_text::pretty_utf8(Json(value)); }

}  // namespace ovrana::pages
