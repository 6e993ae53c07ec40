#pragma once
// Protects small secrets for the current user: libsodium secretbox under a
// per-user key kept in a 0600 file. Text form: "ocdp1:" + Base64(nonce | box).
#include <filesystem>
#include <optional>
#include <string>

namespace ovrana::data_protection {

inline constexpr const char* kPrefix = "ocdp1:";

// nullopt when the key file cannot be created or read, or is not a whole key;
// `error` then says which.
std::optional<std::string> protect(const std::string& plain, std::string* error = nullptr);
// nullopt for a text that is not of this form, was tampered with, or was made with
// another key; `error` is filled only when the key file itself is at fault.
std::optional<std::string> unprotect(const std::string& protected_text, std::string* error = nullptr);
// The key file: <user config dir>/ovranacode/data_protection.key.
std::filesystem::path key_file();

}  // namespace ovrana::data_protection
