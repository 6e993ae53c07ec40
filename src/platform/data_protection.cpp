#include "platform/data_protection.h"

#include "platform/atomic_file.h"
#include "platform/unique_fd.h"
#include "platform/user_dirs.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

namespace ovrana::data_protection {

namespace fs = std::filesystem;

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Why the key file cannot serve, or empty when `key` was read from it. A missing
// file is ENOENT in `error_number`.
std::string read_key(const fs::path& path, Key& key, int& error_number) {
  error_number = 0;
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat st;
  if (!file.valid() || ::fstat(file.get(), &st) != 0) {
    error_number = errno;
    return "the key file " + path.string() + " cannot be read: " + std::strerror(error_number);
  }
  if (!S_ISREG(st.st_mode)) return "the key file " + path.string() + " is not a regular file";
  size_t filled = 0;
  while (filled < key.size()) {
    const ssize_t n = ::read(file.get(), key.data() + filled, key.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_number = errno;
      return "the key file " + path.string() + " cannot be read: " + std::strerror(error_number);
    }
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  if (filled != key.size() || st.st_size != static_cast<off_t>(key.size())) {
    return "the key file " + path.string() + " holds " + std::to_string(st.st_size) + " bytes, not a key of " +
           std::to_string(key.size()) + "; remove it to have a new key made (texts protected with it are then lost)";
  }
  return {};
}

// Creates the key file once, whole or not at all; two processes agree on one key
// because the second's rename finds the first's file and reads it instead.
std::optional<Key> load_or_create_key(std::string* error) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  const auto fail = [&](const std::string& why) -> std::optional<Key> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (sodium_init() < 0) return fail("the random source cannot be initialised");
  const fs::path path = key_file();
  Key key{};
  int error_number = 0;
  std::string why = read_key(path, key, error_number);
  if (why.empty()) return key;
  if (error_number != ENOENT) return fail(why);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  crypto_secretbox_keygen(key.data());
  const std::string_view bytes(reinterpret_cast<const char*>(key.data()), key.size());
  const int failure = atomic_file::replace(path, bytes, 0600, atomic_file::Replace::keep_old);
  if (failure == EEXIST) {
    why = read_key(path, key, error_number);
    return why.empty() ? std::optional<Key>(key) : fail(why);
  }
  if (failure) return fail("the key file " + path.string() + " cannot be written: " + std::strerror(failure));
  return key;
}

constexpr int kBase64Variant = sodium_base64_VARIANT_ORIGINAL;

}  // namespace

fs::path key_file() { return user_dirs::config_dir() / "ovranacode" / "data_protection.key"; }

std::optional<std::string> protect(const std::string& plain, std::string* error) {
  const auto key = load_or_create_key(error);
  if (!key) return std::nullopt;
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  unsigned char* nonce = sealed.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), nonce, key->data());
  std::string b64(sodium_base64_ENCODED_LEN(sealed.size(), kBase64Variant), '\0');
  sodium_bin2base64(b64.data(), b64.size(), sealed.data(), sealed.size(), kBase64Variant);
  b64.resize(b64.find('\0'));
  return std::string(kPrefix) + b64;
}

std::optional<std::string> unprotect(const std::string& protected_text, std::string* error) {
  const std::string prefix = kPrefix;
  if (protected_text.rfind(prefix, 0) != 0) return std::nullopt;
  const std::string b64 = protected_text.substr(prefix.size());
  std::vector<unsigned char> sealed(b64.size());
  size_t sealed_len = 0;
  if (sodium_base642bin(sealed.data(), sealed.size(), b64.data(), b64.size(), nullptr, &sealed_len, nullptr,
                        kBase64Variant) != 0) {
    return std::nullopt;
  }
  if (sealed_len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
  const auto key = load_or_create_key(error);
  if (!key) return std::nullopt;
  const unsigned char* nonce = sealed.data();
  const size_t box_len = sealed_len - crypto_secretbox_NONCEBYTES;
  std::string plain(box_len - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                 box_len, nonce, key->data()) != 0) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace ovrana::data_protection
