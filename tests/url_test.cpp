#include "platform/url.h"

#include <gtest/gtest.h>

namespace ovrana::url {
namespace {

TEST(Url, SplitAndJoinGiveTheSameAddressBack) {
  for (const char* address : {"https://user:pw@svc.example:8443/a/b?x=1&y=2#top", "http://[::1]:80/", "/chat?x=1",
                              "//host/path", "mailto:someone", "", "?q", "#f"}) {
    EXPECT_EQ(join(split(address)), address);
  }
}

TEST(Url, APathThatBeginsWithTwoSlashesKeepsAnEmptyAuthority) {
  // Without one, "//evil.example" would come back as the host.
  const Parts parts = split("//////evil.example/x");
  EXPECT_EQ(parts.netloc, "");
  EXPECT_EQ(parts.path, "////evil.example/x");
  EXPECT_EQ(join(parts), "//////evil.example/x");
  EXPECT_EQ(split(join(parts)).netloc, "");
  EXPECT_EQ(join({.scheme = "",
                  .netloc = "",
                  .path = "//evil.example/x",
                  .query = "",
                  .fragment = "",
                  .has_query = false,
                  .has_fragment = false}),
            "////evil.example/x");
}

TEST(Url, FormEncodingDecodesBack) {
  const Pairs pairs = {{"a b", "c&d=e"}, {"", ""}, {"中", "+%"}};
  EXPECT_EQ(form_decode(form_encode(pairs)), pairs);
  EXPECT_EQ(percent_decode(form_encode_component("x y+z%"), true), "x y+z%");
}

}  // namespace
}  // namespace ovrana::url
