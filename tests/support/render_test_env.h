#pragma once
// Process-wide arrangements of the render test programs: settings and browser
// profiles in temporary folders, and this process as the reaper of every
// browser process, so leftovers are seen.
#include "app_root.h"
#include "child_reaper.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace ovrana::testing {

class RenderTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    become_child_reaper();
    app_root_ = std::make_unique<AppRoot>();
    std::filesystem::create_directories(temp_dir());
    // Browser profiles are made under the temporary folder; a separate one shows what is left.
    ::setenv("TMPDIR", temp_dir().c_str(), 1);
  }
  static std::filesystem::path temp_dir() { return root_.path() / "tmp"; }

 private:
  static inline TempDir root_;
  std::unique_ptr<AppRoot> app_root_;
};

// Browser profile folders still present in the temporary folder.
inline int leftover_profiles() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(RenderTestEnvironment::temp_dir()))
    if (entry.path().filename().string().rfind("ovrana-chromium-", 0) == 0) ++count;
  return count;
}

// Sets PATH for one scope.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() { ::setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

// A folder holding an executable `chromium` with the given script.
inline std::filesystem::path fake_chromium_dir(const TempDir& dir, const std::string& script) {
  const auto path = dir.path() / "chromium";
  write_file(path, "#!/bin/sh\n" + script + "\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return dir.path();
}

}  // namespace ovrana::testing
