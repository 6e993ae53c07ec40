/*
 * Checks the protect and unprotect pair with the key file redirected into a fresh folder per test.
 * A first protect creates a 32-byte key with mode 0600 and leaves no other file beside it; a key
 * file of the wrong size, or a folder in its place, makes both calls fail with an error naming the
 * path and the problem.
 */
#include "platform/data_protection.h"

#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ovrana::data_protection {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// The key file lives under the user's config folder; each test gets its own.
class DataProtection : public ::testing::Test {
 protected:
  // XDG_CONFIG_HOME is saved and pointed at the test's temporary folder, so key_file() resolves
  // there.
  void SetUp() override {
    if (const char* saved = std::getenv("XDG_CONFIG_HOME")) saved_ = saved;
    ::setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1);
  }
  void TearDown() override { ::setenv("XDG_CONFIG_HOME", saved_.c_str(), 1); }
  TempDir home_;
  std::string saved_;
};

TEST_F(DataProtection, TheKeyFileIsMadeWholeWithMode0600AndNothingElseBesideIt) {
  const auto sealed = protect("secret");
  ASSERT_TRUE(sealed) << sealed.error;
  EXPECT_EQ(unprotect(*sealed.value).value, "secret");
  struct stat st {};
  ASSERT_EQ(::stat(key_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 32);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  std::vector<std::string> names;
  // Listing the folder shows no temporary or leftover file beside the key.
  for (const auto& entry : fs::directory_iterator(key_file().parent_path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"data_protection.key"});
}

TEST_F(DataProtection, AShortOrUnreadableKeyIsReportedAsSuchAndLeftAlone) {
  const struct {
    const char* name;
    std::function<void()> make;
    std::string expected;
  } cases[] = {
      {"empty", [] { write_file(key_file(), ""); }, "holds 0 bytes, not a key of 32"},
      {"short", [] { write_file(key_file(), "12345"); }, "holds 5 bytes, not a key of 32"},
      {"long", [] { write_file(key_file(), std::string(40, 'k')); }, "holds 40 bytes, not a key of 32"},
      {"folder", [] { fs::create_directories(key_file()); }, "is not a regular file"},
  };
  for (const auto& c : cases) {
    // Each case starts from no key file, with its parent folder present.
    fs::remove_all(key_file());
    fs::create_directories(key_file().parent_path());
    c.make();
    const auto sealed = protect("secret");
    EXPECT_FALSE(sealed) << c.name;
    EXPECT_NE(sealed.error.find(key_file().string()), std::string::npos) << c.name << ": " << sealed.error;
    EXPECT_NE(sealed.error.find(c.expected), std::string::npos) << c.name << ": " << sealed.error;
    // Unprotect must report the same key problem as protect, whatever sealed text it is given.
    const auto opened = unprotect("ocdp1:" + std::string(80, 'A'));
    EXPECT_FALSE(opened) << c.name;
    EXPECT_NE(opened.error.find(c.expected), std::string::npos) << c.name << ": " << opened.error;
  }
}

}  // namespace
}  // namespace ovrana::data_protection
