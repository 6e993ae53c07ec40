#pragma once
// What an operation that can fail gives back, in place of an out-parameter: its
// value, or the reason there is none.
#include <optional>
#include <string>

namespace ovrana {

template <class T>
struct Result {
  // Defaults let a return name only the member it sets.
  std::optional<T> value = std::nullopt;
  // Why `value` is empty; each operation says whether every failure has a reason.
  std::string error = {};

  explicit operator bool() const { return value.has_value(); }
};

// The same for an operation that gives nothing back but its success.
struct Status {
  bool ok = true;
  std::string error = {};

  explicit operator bool() const { return ok; }
};

}  // namespace ovrana
