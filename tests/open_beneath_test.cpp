/*
 * Checks that open_beneath::open resolves a path relative to a directory descriptor and opens it
 * only if the whole walk stays inside that directory. Dot-dot steps and relative links that end
 * inside still open. Absolute paths, absolute links (even to a file inside) and any step above the
 * folder fail with EXDEV.
 */
#include "platform/open_beneath.h"

#include "platform/unique_fd.h"
#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace ovrana {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(OpenBeneath, LinksAndDotDotMayMoveInsideTheFolderButNeverLeaveIt) {
  TempDir root;
  const fs::path folder = root.path() / "data";
  fs::create_directories(folder / "sub");
  write_file(folder / "a.txt", "inside");
  write_file(root.path() / "secret.txt", "outside");
  fs::create_symlink(folder / "a.txt", folder / "abs_in");
  fs::create_symlink("a.txt", folder / "rel_in");
  fs::create_symlink(root.path() / "secret.txt", folder / "abs_out");
  fs::create_symlink("../secret.txt", folder / "rel_out");
  fs::create_directory_symlink(root.path(), folder / "sub" / "up");
  // O_PATH gives only an anchor for lookups; nothing is read through it.
  UniqueFd base(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(base.valid());
  const struct {
    const char* path;
    int error;  // 0: opens
  } cases[] = {
      {"a.txt", 0},           {"rel_in", 0},       {"sub/../a.txt", 0},      {"", 0},
      {"abs_in", EXDEV},  // an absolute link starts at the root, above the folder
      {"abs_out", EXDEV},     {"rel_out", EXDEV},  {"../secret.txt", EXDEV}, {"sub/up/secret.txt", EXDEV},
      {"/etc/passwd", EXDEV}, {"missing", ENOENT},
  };
  for (const auto& c : cases) {
    // The result is a descriptor or a negated errno, so -fd recovers the code, e.g. -EXDEV gives
    // EXDEV.
    const int fd = open_beneath::open(base.get(), c.path, O_RDONLY);
    // Only a real descriptor is handed to UniqueFd, which closes it when each pass ends.
    UniqueFd owned(fd >= 0 ? fd : -1);
    EXPECT_EQ(fd < 0 ? -fd : 0, c.error) << c.path;
  }
}

}  // namespace
}  // namespace ovrana
