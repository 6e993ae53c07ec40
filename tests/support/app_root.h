#pragma once
// A temporary app root (settings, logs, keys) for this process: OVRANA_APP_ROOT
// names it from construction on. The settings store reads the variable once, at
// its first use, so a process-wide store keeps the first root it saw.
#include "test_support.h"

#include <cstdlib>
#include <filesystem>

namespace ovrana::testing {

class AppRoot {
 public:
  AppRoot() { ::setenv("OVRANA_APP_ROOT", dir_.path().c_str(), 1); }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

}  // namespace ovrana::testing
