/*
 * Splits a URL text into scheme, netloc, path, query and fragment, and derives the rest from that
 * split: host, port, two origin forms, and percent and form coding of query data. split takes
 * pieces off the front (scheme, then a "//" authority) and off the back (fragment first, then
 * query), so a "#" ends the query. host, port, origin and document_origin each call split again
 * and share no state. join reassembles a Parts, and form_decode and form_encode build on
 * percent_decode and form_encode_component.
 */
#include "platform/url.h"

#include "platform/ascii_text.h"

namespace ovrana::url {

namespace {

using ascii_text::hex_value;

// A scheme is a letter followed by letters, digits, "+", "-" or ".".
bool is_scheme(std::string_view text) {
  if (text.empty() || !ascii_text::is_alpha(text[0])) return false;
  for (char c : text) {
    if (!ascii_text::is_alnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

Parts split(std::string_view text) {
  Parts parts;
  std::string_view rest = text;
  if (const auto colon = rest.find(':'); colon != std::string_view::npos && is_scheme(rest.substr(0, colon))) {
    parts.scheme = ascii_text::to_lower(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  }
  // The authority runs from after "//" to the first "/", "?" or "#", or to the end: "//h:1?q"
  // gives netloc "h:1" and leaves "?q".
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const auto end = rest.find_first_of("/?#");
    parts.netloc = std::string(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  // The fragment is cut before the query is looked for, so "p?a#b?c" gives query "a" and fragment
  // "b?c".
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    parts.fragment = std::string(rest.substr(hash + 1));
    parts.has_fragment = true;
    rest = rest.substr(0, hash);
  }
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    parts.query = std::string(rest.substr(q + 1));
    parts.has_query = true;
    rest = rest.substr(0, q);
  }
  parts.path = std::string(rest);
  return parts;
}

std::string join(const Parts& parts) {
  std::string out;
  if (!parts.scheme.empty()) out += parts.scheme + ":";
  // A path that begins with "//" needs an authority before it, even an empty one,
  // or its first segment would be read as the host.
  if (!parts.netloc.empty() || parts.scheme == "http" || parts.scheme == "https" || parts.path.starts_with("//")) {
    out += "//" + parts.netloc;
  }
  out += parts.path;
  // An empty query or fragment is left out even when has_query or has_fragment is set, so "p?"
  // comes back as "p".
  if (!parts.query.empty()) out += "?" + parts.query;
  if (!parts.fragment.empty()) out += "#" + parts.fragment;
  return out;
}

std::string host_of_netloc(std::string_view netloc) {
  // The last "@" ends the user info, so an "@" inside a password does not reach the host.
  if (const auto at = netloc.rfind('@'); at != std::string_view::npos) netloc.remove_prefix(at + 1);
  // A bracketed literal keeps its colons; without a closing "]", everything after "[" is the host.
  if (!netloc.empty() && netloc.front() == '[') {
    const auto close = netloc.find(']');
    return ascii_text::to_lower(netloc.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  return ascii_text::to_lower(netloc.substr(0, netloc.find(':')));
}

std::string host(std::string_view text) { return host_of_netloc(split(text).netloc); }

int port(std::string_view text) {
  const Parts parts = split(text);
  std::string_view netloc = parts.netloc;
  if (const auto at = netloc.rfind('@'); at != std::string_view::npos) netloc.remove_prefix(at + 1);
  // Skipping past "]" keeps the colons of an IPv6 literal from being read as the port separator.
  if (const auto close = netloc.rfind(']'); close != std::string_view::npos) netloc.remove_prefix(close + 1);
  const auto colon = netloc.rfind(':');
  // Refuses no colon, an empty port, and more than five digits (size minus colon above 6), which
  // also keeps value from overflowing: ":123456" is refused here.
  if (colon == std::string_view::npos || colon + 1 == netloc.size() || netloc.size() - colon > 6) return -1;
  int value = 0;
  for (char c : netloc.substr(colon + 1)) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  // Five digits reach 99999, so the range is checked last: ":70000" gives -1.
  return value <= 65535 ? value : -1;
}

std::string origin(std::string_view text) {
  const Parts parts = split(text);
  // Unlike document_origin, the netloc is kept as written, user info and port included, and an
  // empty scheme still yields "://".
  return parts.scheme + "://" + parts.netloc;
}

std::string percent_decode(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus_as_space) {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      // For example "%2F" gives 2*16+15 = 47, the byte "/".
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string percent_encode(std::string_view text, bool (*keep)(unsigned char)) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // The unsigned value keeps bytes from 0x80 up from going negative when they index kHex below.
    const auto c = static_cast<unsigned char>(ch);
    if (keep(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0f]);
    }
  }
  return out;
}

std::string form_encode_component(std::string_view text) {
  // Blanks are kept here only so the loop below can turn them into "+"; a literal "+" is not kept
  // and becomes "%2B".
  std::string out = percent_encode(text, [](unsigned char c) {
    return ascii_text::is_alnum(static_cast<char>(c)) || c == '_' || c == '.' || c == '-' || c == '~' || c == ' ';
  });
  for (char& c : out) {
    if (c == ' ') c = '+';
  }
  return out;
}

Pairs form_decode(std::string_view query) {
  Pairs pairs;
  size_t start = 0;
  // Empty pieces from "&&" or a trailing "&" are skipped; the loop ends when no "&" is left.
  while (start <= query.size()) {
    const auto amp = query.find('&', start);
    const std::string_view piece =
        query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!piece.empty()) {
      const auto eq = piece.find('=');
      const std::string_view key = piece.substr(0, eq);
      // A piece without "=" is a key with an empty value, and only the first "=" splits: "a&b=c=d"
      // gives ("a","") and ("b","c=d").
      const std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
      pairs.emplace_back(percent_decode(key, true), percent_decode(value, true));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return pairs;
}

std::string form_encode(const Pairs& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    out += form_encode_component(key) + "=" + form_encode_component(value);
  }
  return out;
}

std::string document_origin(std::string_view address) {
  const Parts parts = split(address);
  const std::string name = host(address);
  // No scheme or no host gives an empty origin rather than a partial one.
  if (parts.scheme.empty() || name.empty()) return "";
  std::string text = parts.scheme + "://" + name;
  const int written = port(address);
  // Only http and https have a default port here; for any other scheme a written port is kept.
  const int default_port = parts.scheme == "https" ? 443 : parts.scheme == "http" ? 80 : -1;
  if (written >= 0 && written != default_port) text += ":" + std::to_string(written);
  return text;
}

}  // namespace ovrana::url
