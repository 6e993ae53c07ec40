/*
 * Checks that private_folder::make creates a missing folder and its missing parents at mode 0700.
 * It narrows an existing folder to 0700 and keeps what is in it. It returns ENOTDIR, leaving the
 * target untouched, when the path is a symbolic link or a plain file.
 */
#include "platform/private_folder.h"

#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

namespace ovrana {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  // lstat looks at a link itself rather than its target. The mask keeps the permission and special
  // bits, and 0 is returned for a path that cannot be examined.
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(PrivateFolder, IsMadeOrNarrowedToTheOwnerAlone) {
  TempDir root;
  const fs::path fresh = root.path() / "app" / "webview_storage";
  EXPECT_EQ(private_folder::make(fresh), 0);
  EXPECT_EQ(mode_of(fresh), 0700u);

  const fs::path older = root.path() / "older";
  fs::create_directory(older);
  fs::permissions(older, fs::perms(0755));
  testing::write_file(older / "Cookies", "kept");
  EXPECT_EQ(private_folder::make(older), 0);
  EXPECT_EQ(mode_of(older), 0700u);
  EXPECT_EQ(testing::read_file(older / "Cookies"), "kept");

  // A link in its place is neither followed nor changed.
  const fs::path elsewhere = root.path() / "elsewhere";
  fs::create_directory(elsewhere);
  fs::permissions(elsewhere, fs::perms(0755));
  fs::create_directory_symlink(elsewhere, root.path() / "link");
  EXPECT_EQ(private_folder::make(root.path() / "link"), ENOTDIR);
  EXPECT_EQ(mode_of(elsewhere), 0755u);
  testing::write_file(root.path() / "plain", "x");
  EXPECT_EQ(private_folder::make(root.path() / "plain"), ENOTDIR);
}

}  // namespace
}  // namespace ovrana
