/*
 * Fuzz target requiring the HTML rewrite to be idempotent: rewriting its own output must return
 * the same text.
 */
#include "fuzz_targets.h"
#include "server/html_rewrite.h"

namespace ovrana::fuzz {

void html_rewrite(std::string_view input) {
  const std::string once = server::rewrite_html(input).html;
  expect(server::rewrite_html(once).html == once, "a second rewrite changes nothing");
}

}  // namespace ovrana::fuzz
