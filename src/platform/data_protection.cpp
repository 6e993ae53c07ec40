#include "platform/data_protection.h"

#include "platform/user_dirs.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <mutex>
#include <system_error>
#include <vector>

namespace ovrana::data_protection {

namespace fs = std::filesystem;

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

bool read_exact(const fs::path& path, Key& key) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = ::read(fd, key.data(), key.size());
  ::close(fd);
  return n == static_cast<ssize_t>(key.size());
}

// Creates the key file once; O_EXCL makes two processes agree on one key.
std::optional<Key> load_or_create_key() {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (sodium_init() < 0) return std::nullopt;
  const fs::path path = key_file();
  Key key{};
  if (read_exact(path, key)) return key;
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  crypto_secretbox_keygen(key.data());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (read_exact(path, key)) return key;
    return std::nullopt;
  }
  const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
  ::close(fd);
  if (!written) return std::nullopt;
  return key;
}

constexpr int kBase64Variant = sodium_base64_VARIANT_ORIGINAL;

}  // namespace

fs::path key_file() { return user_dirs::config_dir() / "ovranacode" / "data_protection.key"; }

std::optional<std::string> protect(const std::string& plain) {
  const auto key = load_or_create_key();
  if (!key) return std::nullopt;
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  unsigned char* nonce = sealed.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                        key->data());
  std::string b64(sodium_base64_ENCODED_LEN(sealed.size(), kBase64Variant), '\0');
  sodium_bin2base64(b64.data(), b64.size(), sealed.data(), sealed.size(), kBase64Variant);
  b64.resize(b64.find('\0'));
  return std::string(kPrefix) + b64;
}

std::optional<std::string> unprotect(const std::string& protected_text) {
  const std::string prefix = kPrefix;
  if (protected_text.rfind(prefix, 0) != 0) return std::nullopt;
  const std::string b64 = protected_text.substr(prefix.size());
  std::vector<unsigned char> sealed(b64.size());
  size_t sealed_len = 0;
  if (sodium_base642bin(sealed.data(), sealed.size(), b64.data(), b64.size(), nullptr, &sealed_len,
                        nullptr, kBase64Variant) != 0) {
    return std::nullopt;
  }
  if (sealed_len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
  const auto key = load_or_create_key();
  if (!key) return std::nullopt;
  const unsigned char* nonce = sealed.data();
  const size_t box_len = sealed_len - crypto_secretbox_NONCEBYTES;
  std::string plain(box_len - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 nonce + crypto_secretbox_NONCEBYTES, box_len, nonce,
                                 key->data()) != 0) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace ovrana::data_protection
