/*
 * Lifts the descriptor soft limit to the hard limit when they differ and reports the soft limit
 * then in force.
 */
#include "platform/open_file_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace ovrana::open_file_limit {

Result<std::uint64_t> raise_to_hard() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return {.error = std::strerror(errno)};
  if (limit.rlim_cur != limit.rlim_max) {
    const rlim_t was = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      // The error text carries the soft limit that stays in effect.
      return {.error = "stays at " + std::to_string(was) + ": " + std::strerror(errno)};
    }
  }
  return {.value = static_cast<std::uint64_t>(limit.rlim_cur)};
}

}  // namespace ovrana::open_file_limit
