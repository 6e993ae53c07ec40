/*
 * random_hex initialises libsodium before drawing bytes. same_secret compares with sodium_memcmp,
 * whose time depends only on the length.
 */
#include "platform/secrets.h"

#include <sodium.h>

#include <vector>

namespace ovrana::secrets {

std::string random_hex(size_t bytes) {
  if (bytes == 0 || sodium_init() < 0) return {};
  std::vector<unsigned char> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  // One byte more for the null that sodium_bin2hex writes; it is dropped below.
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
  hex.pop_back();
  return hex;
}

bool same_secret(std::string_view given, std::string_view expected) {
  if (expected.empty() || given.size() != expected.size()) return false;
  return sodium_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

}  // namespace ovrana::secrets
