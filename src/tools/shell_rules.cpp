#include "tools/shell_rules.h"

#include "core/settings_parse.h"
#include "platform/ascii_text.h"

#include <algorithm>
#include <vector>

namespace ovrana::tools::shell {

namespace {

// The separators of words for /bin/sh; a line break never gets this far with a whitelist.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string_view> words_of(std::string_view text, bool (*separates)(char)) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && separates(text[at])) ++at;
    const size_t start = at;
    while (at < text.size() && !separates(text[at])) ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

// `-rf`, `-r`: a dash and letters only; `/s`: a slash and one letter.
char option_mark(std::string_view word) {
  if (word.size() >= 2 && word[0] == '-' && std::all_of(word.begin() + 1, word.end(), ascii_text::is_alpha)) return '-';
  if (word.size() == 2 && word[0] == '/' && ascii_text::is_alpha(word[1])) return '/';
  return 0;
}

// Lower-cased, blanks of any run and kind made one space, and each run of
// short options of one kind rewritten as one sorted, unrepeated group.
std::string normalised(std::string_view text) {
  const std::string lowered = ascii_text::to_lower(text);
  const auto words = words_of(lowered, [](char c) { return ascii_text::is_space(c); });
  std::string out;
  const auto add_word = [&out](std::string_view word) {
    if (!out.empty()) out += ' ';
    out += word;
  };
  for (size_t i = 0; i < words.size();) {
    const char mark = option_mark(words[i]);
    if (!mark) {
      add_word(words[i++]);
      continue;
    }
    std::string letters;
    for (; i < words.size() && option_mark(words[i]) == mark; ++i) letters.append(words[i].substr(1));
    std::sort(letters.begin(), letters.end());
    letters.erase(std::unique(letters.begin(), letters.end()), letters.end());
    if (mark == '-') {
      add_word("-" + letters);
    } else {
      for (char letter : letters) add_word(std::string{'/', letter});
    }
  }
  // A fragment that ends in a blank keeps it, so it still needs a word after it.
  if (!lowered.empty() && ascii_text::is_space(lowered.back())) out += ' ';
  return out;
}

// A listed command vouches for one simple command, not for what a chain, pipe,
// substitution or redirection adds after it.
bool combines_commands(std::string_view command) {
  return command.find_first_of(";&|\n`<>") != std::string_view::npos || command.find("$(") != std::string_view::npos;
}

bool entry_allows(std::string_view entry, std::string_view command) {
  const std::string_view trimmed = ascii_text::trim_view(command);
  if (entry.starts_with('=')) {
    const std::string_view exact = ascii_text::trim_view(entry.substr(1));
    return !exact.empty() && exact == trimmed;
  }
  const auto wanted = words_of(entry, is_blank);
  const auto given = words_of(trimmed, is_blank);
  return !wanted.empty() && given.size() >= wanted.size() && std::equal(wanted.begin(), wanted.end(), given.begin());
}

}  // namespace

std::optional<std::string_view> forbidden_fragment(std::string_view command) {
  const std::string seen = normalised(command);
  for (std::string_view fragment : BLACKLIST) {
    if (seen.find(normalised(fragment)) != std::string::npos) return fragment;
  }
  return std::nullopt;
}

Json whitelist_entries(const Json& setting) {
  if (setting.is_array()) return setting;
  if (settings::truthy(setting)) return Json::array({setting});
  return Json::array();
}

bool allowed_by_whitelist(std::string_view command, const Json& entries) {
  if (entries.empty()) return true;
  if (combines_commands(command)) return false;
  return std::any_of(entries.begin(), entries.end(), [&](const Json& entry) {
    return entry.is_string() && entry_allows(entry.get_ref<const std::string&>(), command);
  });
}

}  // namespace ovrana::tools::shell
