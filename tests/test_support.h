#pragma once
// Helpers shared by the test programs: temporary folders, free loopback ports,
// child processes of the project's own binaries.
#include <filesystem>
#include <string>
#include <vector>

namespace ovrana::testing {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A loopback port that was free a moment ago (nothing listens there now).
int free_port();

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

// The build tree's binary of that name ("ovranacode", "ovrana-devservice").
std::filesystem::path binary(const std::string& name);

}  // namespace ovrana::testing
