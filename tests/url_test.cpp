/*
 * Round-trip and formatting checks for the URL helpers. split breaks an address into Parts, and
 * join must rebuild it byte for byte. document_origin reduces an address to the origin a browser
 * would report. The form encoders must decode back to their input.
 */
#include "platform/url.h"

#include <gtest/gtest.h>

namespace ovrana::url {
namespace {

TEST(Url, SplitAndJoinGiveTheSameAddressBack) {
  for (const char* address : {"https://user:pw@svc.example:8443/a/b?x=1&y=2#top", "http://[::1]:80/", "/chat?x=1",
                              "//host/path", "mailto:someone", "", "?q", "#f"}) {
    // Covers an IPv6 host, relative and scheme-only forms, the empty string, a lone query and a
    // lone fragment.
    EXPECT_EQ(join(split(address)), address);
  }
}

TEST(Url, APathThatBeginsWithTwoSlashesKeepsAnEmptyAuthority) {
  // Without one, "//evil.example" would come back as the host.
  const Parts parts = split("//////evil.example/x");
  EXPECT_EQ(parts.netloc, "");
  // The first two slashes open an empty authority, so the other four stay in the path.
  EXPECT_EQ(parts.path, "////evil.example/x");
  EXPECT_EQ(join(parts), "//////evil.example/x");
  EXPECT_EQ(split(join(parts)).netloc, "");
  // Joining a path that starts with two slashes puts an empty authority in front of it, which
  // gives four slashes.
  EXPECT_EQ(join({.scheme = "",
                  .netloc = "",
                  .path = "//evil.example/x",
                  .query = "",
                  .fragment = "",
                  .has_query = false,
                  .has_fragment = false}),
            "////evil.example/x");
}

TEST(Url, OriginIsWrittenAsABrowserWritesIt) {
  const struct {
    const char* address;
    const char* origin;
  } cases[] = {
      {"http://127.0.0.1:27700/oc/shell?x=1", "http://127.0.0.1:27700"},
      {"HTTPS://User:pw@App.Ovrana.Example:443/chat", "https://app.ovrana.example"},
      {"http://svc.example:80", "http://svc.example"},
      {"https://svc.example:8443/", "https://svc.example:8443"},
      {"/chat", ""},
      {"about:blank", ""},
  };
  // The scheme and host are lowercased, user info is dropped, and the default ports 80 and 443 are
  // dropped while 8443 is kept. Relative and about: addresses give an empty origin.
  for (const auto& c : cases) EXPECT_EQ(document_origin(c.address), c.origin) << c.address;
}

TEST(Url, FormEncodingDecodesBack) {
  const Pairs pairs = {{"a b", "c&d=e"}, {"", ""}, {"中", "+%"}};
  EXPECT_EQ(form_decode(form_encode(pairs)), pairs);
  // With its second argument true, percent_decode undoes the component encoding of space, plus and
  // percent.
  EXPECT_EQ(percent_decode(form_encode_component("x y+z%"), true), "x y+z%");
}

}  // namespace
}  // namespace ovrana::url
