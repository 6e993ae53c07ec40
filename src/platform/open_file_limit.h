#pragma once
// The process's limit on open descriptors.
#include "platform/result.h"

#include <cstdint>

namespace ovrana::open_file_limit {

// Raises the soft limit to the hard one (a server holding many connections
// runs out at the usual 1024 long before the machine does) and gives the soft
// limit now in force.
[[nodiscard]] Result<std::uint64_t> raise_to_hard();

}  // namespace ovrana::open_file_limit
