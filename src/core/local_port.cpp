/*
 * Reads the local server port from OVRANA_LOCAL_PORT, falls back to 27700, and builds the loopback
 * base URL from that port.
 */
#include "core/local_port.h"

#include <cstdlib>
#include <string>

namespace ovrana {

int local_port() {
  constexpr int kDefault = 27700;
  const char* text = std::getenv("OVRANA_LOCAL_PORT");
  if (!text || !*text) return kDefault;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // Trailing text, zero, negatives and values above 65535 all fall back to the default: "8080x"
  // and "0" both give 27700.
  if (*end != '\0' || value <= 0 || value > 65535) return kDefault;
  return static_cast<int>(value);
}

std::string local_base_url() { return "http://127.0.0.1:" + std::to_string(local_port()); }

}  // namespace ovrana
