#pragma once
// Strict text decoding and encoding by charset name, through iconv. Text inside
// the program is always UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace ovrana::text_codec {

// The iconv name for a charset label ("utf8", "latin-1", "gb2312", ...);
// nullopt for a label that is not supported.
std::optional<std::string> canonical_name(std::string_view label);
// Bytes in `charset` to UTF-8; nullopt when a byte sequence is invalid or the charset unknown.
std::optional<std::string> decode_strict(std::string_view bytes, std::string_view charset);
// UTF-8 to `charset`; nullopt when a character cannot be represented or the charset unknown.
std::optional<std::string> encode_strict(std::string_view utf8, std::string_view charset);
// Bytes in `charset` to UTF-8 with U+FFFD for each invalid sequence.
std::string decode_replacing(std::string_view bytes, std::string_view charset);
// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace ovrana::text_codec
