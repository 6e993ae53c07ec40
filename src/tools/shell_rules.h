#pragma once
// What the shell tool refuses before anything runs: the fixed forbidden
// fragments (a guard against accidents, not a security boundary) and the
// user's whitelist of commands.
#include "platform/json.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ovrana::tools::shell {

// Searched for in this order; matched after both sides are lower-cased, runs of
// blanks made one space, and each run of short options (`-r -f`, `-rf`, `-fr`)
// made one sorted group, so a fragment's own spellings are caught too.
inline constexpr std::array<std::string_view, 5> BLACKLIST = {
    "rm -rf /", "del /s /q c:\\", "format c:", ":(){ :|: & };:", "dd if=/dev/",
};

// The first listed fragment the command holds, as listed.
std::optional<std::string_view> forbidden_fragment(std::string_view command);

// The whitelist as a list of entries; a value that is not a list but is set
// counts as one entry, so a mistyped setting restricts rather than opens.
Json whitelist_entries(const Json& setting);

// Empty list: everything. Otherwise the command must be one simple command
// whose first words are an entry's words, whole (`ls` allows `ls -la`, never
// `lsblk`), or equal an entry written `=command` exactly, outer blanks aside.
bool allowed_by_whitelist(std::string_view command, const Json& entries);

}  // namespace ovrana::tools::shell
