/*
 * Seals and opens short texts with a libsodium secretbox key. The key is read from a per-user
 * file, or created there on first use. load_or_create_key() runs under one mutex on every
 * protect() and unprotect() call and yields either a whole key or a reason. protect() puts a fresh
 * random nonce before the box and Base64-encodes both after the prefix. unprotect() checks the
 * prefix, the decoding and the length before it loads the key.
 */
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

struct KeyFile {
  std::optional<Key> key = std::nullopt;
  // Why the file cannot serve when `key` is empty.
  std::string problem = {};
  // Set only for ENOENT, and only then is a new key made, so a file that exists but cannot be read
  // is never replaced.
  bool missing = false;
};

KeyFile read_key(const fs::path& path) {
  const auto unreadable = [&](int error_number) {
    return KeyFile{.key = std::nullopt,
                   .problem = "the key file " + path.string() + " cannot be read: " + std::strerror(error_number),
                   .missing = error_number == ENOENT};
  };
  // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from blocking on a FIFO,
  // which the regular-file check then refuses.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat st;
  if (!file.valid() || ::fstat(file.get(), &st) != 0) return unreadable(errno);
  if (!S_ISREG(st.st_mode)) return {.problem = "the key file " + path.string() + " is not a regular file"};
  Key key{};
  size_t filled = 0;
  while (filled < key.size()) {
    const ssize_t n = ::read(file.get(), key.data() + filled, key.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unreadable(errno);
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  // Both the bytes read and the file size must equal the key length, so a longer file is refused
  // as well as a shorter one.
  if (filled != key.size() || st.st_size != static_cast<off_t>(key.size())) {
    return {.problem = "the key file " + path.string() + " holds " + std::to_string(st.st_size) +
                       " bytes, not a key of " + std::to_string(key.size()) +
                       "; remove it to have a new key made (texts protected with it are then lost)"};
  }
  return {.key = key};
}

Result<Key> from_file(KeyFile read) { return {.value = read.key, .error = std::move(read.problem)}; }

// Creates the key file once, whole or not at all; two processes agree on one key
// because the second's rename finds the first's file and reads it instead.
Result<Key> load_or_create_key() {
  // Serialises the threads of this process; other processes are handled by the keep_old replace
  // below.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (sodium_init() < 0) return {.error = "the random source cannot be initialised"};
  const fs::path path = key_file();
  KeyFile existing = read_key(path);
  // A key that is present, or a file that exists but is unusable, is reported as it is and never
  // overwritten.
  if (existing.key || !existing.missing) return from_file(std::move(existing));
  std::error_code ec;
  // A failure here is not checked; the write below then fails and gives the reason.
  fs::create_directories(path.parent_path(), ec);
  Key key{};
  crypto_secretbox_keygen(key.data());
  const std::string_view bytes(reinterpret_cast<const char*>(key.data()), key.size());
  const Status written = atomic_file::replace(path, bytes, 0600, atomic_file::Replace::keep_old);
  // keep_old leaves in place a key that another process wrote first, and that key is read and used
  // instead.
  if (written.code == EEXIST) return from_file(read_key(path));
  if (!written) return {.error = "the key file " + path.string() + " cannot be written: " + written.error};
  return {.value = key};
}

constexpr int kBase64Variant = sodium_base64_VARIANT_ORIGINAL;

}  // namespace

fs::path key_file() { return user_dirs::config_dir() / "ovranacode" / "data_protection.key"; }

Result<std::string> protect(const std::string& plain) {
  const auto key = load_or_create_key();
  if (!key) return {.error = key.error};
  // The layout is nonce, then MAC and ciphertext. With libsodium's 24-byte nonce and 16-byte MAC,
  // an empty text seals to 40 bytes.
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  unsigned char* nonce = sealed.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), nonce, key.value->data());
  std::string b64(sodium_base64_ENCODED_LEN(sealed.size(), kBase64Variant), '\0');
  sodium_bin2base64(b64.data(), b64.size(), sealed.data(), sealed.size(), kBase64Variant);
  // ENCODED_LEN counts the terminating NUL, and cutting the string there leaves only the Base64
  // characters.
  b64.resize(b64.find('\0'));
  return {.value = std::string(kPrefix) + b64};
}

Result<std::string> unprotect(const std::string& protected_text) {
  const std::string prefix = kPrefix;
  // Works as starts_with, so a text without the prefix fails with no reason.
  if (protected_text.rfind(prefix, 0) != 0) return {};
  const std::string b64 = protected_text.substr(prefix.size());
  // Decoded bytes never outnumber their Base64 characters, so this buffer is always large enough.
  std::vector<unsigned char> sealed(b64.size());
  size_t sealed_len = 0;
  if (sodium_base642bin(sealed.data(), sealed.size(), b64.data(), b64.size(), nullptr, &sealed_len, nullptr,
                        kBase64Variant) != 0) {
    return {};
  }
  // Anything shorter than a nonce and a MAC is refused before the key is loaded; this also keeps
  // the lengths below from going negative.
  if (sealed_len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return {};
  const auto key = load_or_create_key();
  if (!key) return {.error = key.error};
  const unsigned char* nonce = sealed.data();
  const size_t box_len = sealed_len - crypto_secretbox_NONCEBYTES;
  std::string plain(box_len - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                 box_len, nonce, key.value->data()) != 0) {
    // A wrong key and an altered text both fail here, alike and without a reason.
    return {};
  }
  return {.value = std::move(plain)};
}

}  // namespace ovrana::data_protection
