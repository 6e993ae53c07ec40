#pragma once
// URL splitting and form encoding, with the rules of the common URL libraries:
// scheme://netloc/path?query#fragment, form data with "+" for blanks.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovrana::url {

struct Parts {
  std::string scheme;  // without "://", lower-cased
  std::string netloc;  // user info, host and port as written
  std::string path;
  std::string query;     // without "?"
  std::string fragment;  // without "#"
  bool has_query = false;
  bool has_fragment = false;
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

Parts split(std::string_view url);
std::string join(const Parts& parts);
// The host name of the netloc: user info and port removed, brackets of an IPv6
// literal removed, lower-cased; empty when there is none.
std::string host(std::string_view url);
std::string host_of_netloc(std::string_view netloc);
// "scheme://host[:port]" as a browser writes a document's origin (default port
// left out); empty when the URL has no scheme or host.
std::string document_origin(std::string_view url);
// The port written in the netloc, or -1.
int port(std::string_view url);
// "scheme://netloc".
std::string origin(std::string_view url);

// Percent escapes decoded (invalid ones kept as written); with plus_as_space, "+" is a blank.
std::string percent_decode(std::string_view text, bool plus_as_space);
// Every byte for which `keep` is false as "%XX" (upper-case hex).
std::string percent_encode(std::string_view text, bool (*keep)(unsigned char));
// Every byte other than ASCII letters, digits and "_.-~" percent-encoded; blanks as "+".
std::string form_encode_component(std::string_view text);
// Pairs of a query, blank values kept, separated by "&".
Pairs form_decode(std::string_view query);
std::string form_encode(const Pairs& pairs);

}  // namespace ovrana::url
