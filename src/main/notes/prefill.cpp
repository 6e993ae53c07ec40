#include "main/notes/prefill.h"

#include "main/background_steps.h"
#include "main/pages/page_texts.h"
#include "platform/ascii_text.h"
#include "platform/url.h"

namespace ovrana::notes_prefill {

namespace {

// The page script's own bounds, kept here too: the page is remote and may answer anything.
constexpr size_t MAX_ENTRIES = 16;
constexpr size_t MAX_STYLE_CHARS = 60000;

// The first non-blank texts of the answer's list, each cut to `max_chars`, or nullopt when it
// has no such list.
std::optional<std::vector<std::string>> texts(const Json& answer, const char* member, size_t max_chars) {
  const auto it = answer.find(member);
  if (it == answer.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> kept;
  for (const Json& entry : *it) {
    if (kept.size() == MAX_ENTRIES) break;
    if (entry.is_string() && !ascii_text::trim_view(entry.get_ref<const std::string&>()).empty())
      kept.push_back(entry.get_ref<const std::string&>().substr(0, max_chars));
  }
  return kept;
}

// Style sheet addresses of the page's own origin only (which also leaves out every other scheme).
std::vector<std::string> same_origin(std::vector<std::string> links, const std::string& page_url) {
  const std::string origin = url::document_origin(page_url);
  std::erase_if(links, [&](const std::string& link) { return origin.empty() || url::document_origin(link) != origin; });
  return links;
}

Json as_array(const std::vector<std::string>& texts) {
  Json list = Json::array();
  for (const auto& text : texts) list.push_back(text);
  return list;
}

}  // namespace

std::string bundle_script() { return std::string(pages::kNotesPrefillBundleJs); }

Bundle extract_notes_bundle_from_main_for_prefill(window_host::Window* main) {
  if (!main) return {};
  Json answer;
  if (!background_steps::guarded([&] { answer = main->evaluate_js(bundle_script()); }) || !answer.is_object())
    return {};
  auto styles = texts(answer, "styles", MAX_STYLE_CHARS);
  auto links = texts(answer, "links", std::string::npos);
  if (!styles || !links) return {};
  return {.styles = std::move(*styles), .links = same_origin(std::move(*links), main->current_url())};
}

std::string build_notes_prefill_startup_js(const Bundle& bundle) {
  // ASCII escapes and one pass: the texts come from a web page and go into script source.
  return pages::fill_in_one_pass(pages::kNotesPrefillJs,
                                 {{"__OC_PREFILL_STYLES__", json_text::compact_ascii(as_array(bundle.styles))},
                                  {"__OC_PREFILL_LINKS__", json_text::compact_ascii(as_array(bundle.links))}});
}

}  // namespace ovrana::notes_prefill
