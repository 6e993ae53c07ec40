/*
 * Fuzz target over the URL helpers. Splitting and joining must settle after one pass, form
 * encoding must decode back to the input, and decoded pairs must survive a re-encode. host, port
 * and origin are only required not to crash.
 */
#include "fuzz_targets.h"
#include "platform/url.h"

namespace ovrana::fuzz {

void url(std::string_view input) {
  const std::string joined = url::join(url::split(input));
  expect(url::join(url::split(joined)) == joined, "split and join settle after one pass");
  url::host(input);
  url::port(input);
  url::origin(input);

  expect(url::percent_decode(url::form_encode_component(input), true) == input, "form encoding decodes back");
  const url::Pairs pairs = url::form_decode(input);
  expect(url::form_decode(url::form_encode(pairs)) == pairs, "encoded pairs decode back");
}

}  // namespace ovrana::fuzz
