// The rewrite of proxied pages on arbitrary bytes: it must not crash, and a
// second rewrite of its own output must change nothing.
#include "server/html_rewrite.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  const std::string once = ovrana::server::rewrite_html(page);
  if (ovrana::server::rewrite_html(once) != once) __builtin_trap();
  return 0;
}
