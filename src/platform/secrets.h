#pragma once
// Random tokens and their comparison, for anything a caller must not guess.
#include <cstddef>
#include <string>
#include <string_view>

namespace ovrana::secrets {

// `bytes` bytes from the system's secure random source, as lower-case hex
// (twice as many characters); empty when the source cannot be opened.
std::string random_hex(size_t bytes);
// Equal texts, compared in a time that does not depend on where they differ.
// An empty `expected` matches nothing, so an unset secret never lets anyone in.
bool same_secret(std::string_view given, std::string_view expected);

}  // namespace ovrana::secrets
