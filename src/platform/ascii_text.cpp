/*
 * Locale-free ASCII helpers: character classes and lowering, then trimming, case-insensitive
 * comparison, prefix tests and search built on them, and a strict decimal parser. Bytes outside
 * ASCII, including negative chars, fail every class test and are never changed by lowering.
 */
#include "platform/ascii_text.h"

namespace ovrana::ascii_text {

// '\t' to '\r' spans codes 9 to 13: tab, line feed, vertical tab, form feed and carriage return.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Returns a view into the caller's text, so it must not outlive that text; text made only of white
// space gives an empty view.
std::string_view trim_view(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string trim(std::string_view text) { return std::string(trim_view(text)); }

std::string to_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = to_lower(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  // Different lengths never match, since the comparison goes byte by byte.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  }
  return true;
}

bool istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

size_t ifind(std::string_view text, std::string_view needle, size_t from) {
  // The second test stops before the needle would run past the end, and a from beyond the size
  // makes no pass. An empty needle matches at from whenever from is at most the size.
  for (size_t at = from; at <= text.size() && needle.size() <= text.size() - at; ++at) {
    if (iequals(text.substr(at, needle.size()), needle)) return at;
  }
  return std::string_view::npos;
}

std::optional<long long> to_integer(std::string_view text) {
  text = trim_view(text);
  size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  // Capping at 18 digits keeps value * 10 within long long, since anything below 10^18 is far
  // under its maximum, so no overflow check is needed. A lone sign or an empty text is rejected.
  if (pos == text.size() || text.size() - pos > 18) return std::nullopt;
  long long value = 0;
  for (size_t i = pos; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  // text[0] is the sign when present: "-42" accumulates 42 and returns -42, while "+7" returns 7.
  return text[0] == '-' ? -value : value;
}

}  // namespace ovrana::ascii_text
