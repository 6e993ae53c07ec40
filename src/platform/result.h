#pragma once
// What an operation that can fail gives back, in place of an out-parameter, an
// empty string or an errno: its value, or the reason there is none. Both types
// are [[nodiscard]], so a call site that drops a failure does not compile.
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace ovrana {

template <class T>
struct [[nodiscard]] Result {
  // Defaults let a return name only the member it sets.
  std::optional<T> value = std::nullopt;
  // Why `value` is empty; each operation says whether every failure has a reason.
  std::string error = {};

  explicit operator bool() const { return value.has_value(); }
};

// The same for an operation that gives nothing back but its success.
struct [[nodiscard]] Status {
  bool ok = true;
  std::string error = {};
  // The system's error number when the failure is one of a system call's, else 0.
  int code = 0;

  static Status failure(std::string why) { return Status{false, std::move(why)}; }
  // A failed system call's: its error number and the system's text for it.
  static Status system_failure(int error_number);

  explicit operator bool() const { return ok; }
};

inline Status Status::system_failure(int error_number) {
  return Status{false, std::strerror(error_number), error_number};
}

}  // namespace ovrana
