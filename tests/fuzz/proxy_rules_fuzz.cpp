/*
 * Fuzz target requiring the Location and Set-Cookie rewrites to be idempotent against a fixed
 * base. detect_stream is fed the input in every argument and only has to return without crashing.
 */
#include "fuzz_targets.h"
#include "platform/ascii_text.h"
#include "server/proxy_rules.h"

namespace ovrana::fuzz {

void proxy_rules(std::string_view input) {
  constexpr std::string_view base = "https://svc.example:8443";
  const std::string location = server::detail::rewrite_location(input, base);
  expect(server::detail::rewrite_location(location, base) == location, "a rewritten Location stays as it is");

  const std::string cookie = server::detail::rewrite_set_cookie(input);
  expect(server::detail::rewrite_set_cookie(cookie) == cookie, "a rewritten Set-Cookie stays as it is");

  server::detect_stream(input, input, input, input, input);
}

}  // namespace ovrana::fuzz
