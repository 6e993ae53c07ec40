#pragma once
// Protects small secrets for the current user: libsodium secretbox under a
// per-user key kept in a 0600 file. Text form: "ocdp1:" + Base64(nonce | box).
#include "platform/result.h"

#include <filesystem>
#include <string>

namespace ovrana::data_protection {

inline constexpr const char* kPrefix = "ocdp1:";

// Fails when the key file cannot be created or read, or is not a whole key, and
// says which.
Result<std::string> protect(const std::string& plain);
// Fails for a text that is not of this form, was tampered with, or was made with
// another key; the failure has a reason only when the key file itself is at fault.
Result<std::string> unprotect(const std::string& protected_text);
// The key file: <user config dir>/ovranacode/data_protection.key.
std::filesystem::path key_file();

}  // namespace ovrana::data_protection
