#pragma once
// The fuzz targets: each takes arbitrary bytes, must not crash, and throws
// fuzz::Finding when a property of its parser does not hold. libfuzzer_entry.cpp
// makes one of them a fuzzer; the corpus replay test runs them all.
#include <stdexcept>
#include <string_view>

namespace ovrana::fuzz {

struct Finding : std::logic_error {
  using std::logic_error::logic_error;
};

inline void expect(bool holds, const char* property) {
  if (!holds) throw Finding(property);
}

// The rewrite of proxied pages.
void html_rewrite(std::string_view input);
// URL splitting, joining and form encoding and decoding.
void url(std::string_view input);
// Location and Set-Cookie rewriting and stream detection of the proxy.
void proxy_rules(std::string_view input);
// Media type and charset of a Content-Type header.
void content_type(std::string_view input);
// The tunnel's reading of the auth answer and of frames.
void tunnel_frames(std::string_view input);
// The <meta> charset prescan of a page's first bytes.
void meta_charset(std::string_view input);

}  // namespace ovrana::fuzz
