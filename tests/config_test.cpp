/*
 * Drives Config against a fresh temporary root per test and checks what lands in config.json. A
 * first run writes the default table in a fixed key order and appends a protected agent_token;
 * later loads leave an existing file untouched unless the token must be made or replaced, and
 * set() edits one key in place or appends it. Values come from the file first, then the default
 * table, then the caller's fallback. A damaged, non-regular or unwritable file is never
 * overwritten; the table and in-memory changes serve the run instead.
 */
#include "core/config.h"

#include "platform/data_protection.h"
#include "stdout_capture.h"
#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <regex>

namespace ovrana::config {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// Key order of the file a first run writes; agent_token follows as the last key.
const std::vector<std::string> kTableOrder = {"ovrana_url",
                                              "allowed_dirs",
                                              "shell_whitelist",
                                              "renderer_timeout",
                                              "render_allow_private_hosts",
                                              "window_mode",
                                              "force_frameless_borderless",
                                              "window_frameless",
                                              "window_width",
                                              "window_height",
                                              "preferred_model_id",
                                              "notes_window_width",
                                              "notes_window_height",
                                              "notes_window_pinned",
                                              "message",
                                              "local_proxy_enabled",
                                              "devtools_enabled",
                                              "devtools_auto_open",
                                              "devtools_port",
                                              "iframe_shell_enabled",
                                              "persistent_outer_shell",
                                              "allow_iframe_third_party_cookies",
                                              "unsafe_disable_web_security",
                                              "relax_iframe_samesite",
                                              "auto_escape_iframe_login_loop",
                                              "auth_trace"};

// Keys in the order items() yields them; comparing these against file order relies on Json keeping
// keys in the order they were parsed.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// A generated token is exactly 48 lowercase hex digits.
bool is_token(const std::string& text) { return std::regex_match(text, std::regex("[0-9a-f]{48}")); }

TEST(ConfigFirstRun, WritesTheTableInOrderThenAProtectedTokenWithMode0600) {
  TempDir root;
  Config cfg(root.path());
  const std::string text = read_file(root.path() / "config.json");
  const Json file = Json::parse(text);
  std::vector<std::string> expected = kTableOrder;
  expected.push_back("agent_token");
  EXPECT_EQ(keys_of(file), expected);
  EXPECT_EQ(file["window_mode"], "custom");
  // Renders stay off this machine's and its network's services until the user says otherwise.
  EXPECT_EQ(file["render_allow_private_hosts"], false);
  EXPECT_EQ(file["message"]["bootstrap"], "加载中");

  // Layout: two-space indent, non-ASCII as is, no trailing newline.
  EXPECT_NE(text.find("\n  \"ovrana_url\": "), std::string::npos);
  EXPECT_NE(text.find("正在登陆"), std::string::npos);
  EXPECT_NE(text.back(), '\n');

  const std::string stored = file["agent_token"].get<std::string>();
  // rfind at position 0 is a starts-with check: the file holds the protected form, while
  // agent_token() and get() return the plain one.
  EXPECT_EQ(stored.rfind("ocdp1:", 0), 0u);
  EXPECT_TRUE(is_token(cfg.agent_token()));
  EXPECT_EQ(data_protection::unprotect(stored).value, cfg.agent_token());
  EXPECT_EQ(cfg.get("agent_token"), cfg.agent_token());

  struct stat st {};
  ASSERT_EQ(::stat((root.path() / "config.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  // A key in the table beats the caller's fallback, so true here still yields the table's false.
  EXPECT_EQ(cfg.get("force_frameless_borderless", true), false);
}

// Loading a complete file with a valid protected token writes nothing.
TEST(ConfigLoad, ASecondStartLeavesTheFileByteForByteAndKeepsTheToken) {
  TempDir root;
  const std::string token = Config(root.path()).agent_token();
  const std::string before = read_file(root.path() / "config.json");
  Config again(root.path());
  EXPECT_EQ(again.agent_token(), token);
  EXPECT_EQ(read_file(root.path() / "config.json"), before);
}

// Missing table keys are served from the table without being written into the file; only the new
// token is appended.
TEST(ConfigLoad, APartialFileIsNotCompletedButGetsAToken) {
  TempDir root;
  write_file(root.path() / "config.json", R"({"window_mode": "native"})");
  Config cfg(root.path());
  const Json file = Json::parse(read_file(root.path() / "config.json"));
  EXPECT_EQ(keys_of(file), (std::vector<std::string>{"window_mode", "agent_token"}));
  EXPECT_EQ(cfg.get("devtools_port"), 9222);
  EXPECT_EQ(cfg.get("window_mode"), "native");
}

// Lookup order: the file's value, even null, then the table (window_width 1000 beats the fallback
// 960), then the caller's fallback, and null for a key known nowhere.
TEST(ConfigLoad, FileValuesWinEvenWhenNullAndFallbacksOnlyServeUnknownKeys) {
  TempDir root;
  write_file(root.path() / "config.json", R"({"ovrana_url": null, "agent_token": "x"})");
  Config cfg(root.path());
  EXPECT_TRUE(cfg.get("ovrana_url").is_null());
  EXPECT_EQ(cfg.get("window_width", 960), 1000);
  EXPECT_EQ(cfg.get("notes_local_mode", true), true);
  EXPECT_TRUE(cfg.get("renderer_engine").is_null());
}

TEST(ConfigToken, EmptyNullOrFalseTokenIsReplacedAndTheFileRewritten) {
  // Each of these counts as no token: a new one is generated and saved in protected form, and the
  // other keys keep their order with agent_token last.
  for (const char* stored : {R"("")", "null", "false"}) {
    TempDir root;
    write_file(root.path() / "config.json", std::string(R"({"a": 1, "agent_token": )") + stored + "}");
    Config cfg(root.path());
    EXPECT_TRUE(is_token(cfg.agent_token())) << stored;
    const Json file = Json::parse(read_file(root.path() / "config.json"));
    EXPECT_EQ(keys_of(file), (std::vector<std::string>{"a", "agent_token"}));
    EXPECT_EQ(data_protection::unprotect(file["agent_token"].get<std::string>()).value, cfg.agent_token());
  }
}

TEST(ConfigToken, ATokenOfAnotherJsonTypeIsReplacedWithOneLogLine) {
  const struct {
    const char* stored;
    const char* type;
  } cases[] = {{"42", "integer"}, {"[\"a\"]", "array"}, {"{}", "object"}, {"true", "boolean"}};
  for (const auto& c : cases) {
    TempDir root;
    write_file(root.path() / "config.json", std::string(R"({"agent_token": )") + c.stored + "}");
    std::vector<std::string> lines;
    {
      testing::StdoutCapture log;
      Config cfg(root.path());
      EXPECT_TRUE(is_token(cfg.agent_token())) << c.stored;
      // Flushed so buffered stdout reaches the capture before it is searched.
      std::fflush(stdout);
      // Waits up to 5 s for the line before copying every captured line.
      log.wait_for_count("[Config] agent_token", 1, std::chrono::seconds(5));
      lines = log.lines();
    }
    const std::string expected =
        std::string("[Config] agent_token is a JSON ") + c.type + ", not a text; a new token is generated";
    // Exactly one such line per load.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), expected), 1) << c.stored;
    const Json file = Json::parse(read_file(root.path() / "config.json"));
    // A fresh Config reading the rewritten file gets the same token, so the replacement was saved.
    EXPECT_EQ(data_protection::unprotect(file["agent_token"].get<std::string>()).value,
              Config(root.path()).agent_token());
  }
}

// A token stored in plain form is accepted without rewriting the file; the next successful set()
// saves it in protected form, keeping key order and appending the new key.
TEST(ConfigToken, APlainTokenIsUsedUnchangedAndProtectedAtTheNextSet) {
  TempDir root;
  const std::string plain = "0123456789abcdef0123456789abcdef0123456789abcdef";
  const std::string original = R"({"agent_token": ")" + plain + R"(", "window_mode": "native"})";
  write_file(root.path() / "config.json", original);
  Config cfg(root.path());
  EXPECT_EQ(cfg.agent_token(), plain);
  EXPECT_EQ(read_file(root.path() / "config.json"), original);

  ASSERT_TRUE(cfg.set("preferred_model_id", "m1"));
  const Json file = Json::parse(read_file(root.path() / "config.json"));
  EXPECT_EQ(keys_of(file), (std::vector<std::string>{"agent_token", "window_mode", "preferred_model_id"}));
  EXPECT_NE(file["agent_token"], plain);
  EXPECT_EQ(data_protection::unprotect(file["agent_token"].get<std::string>()).value, plain);
  EXPECT_EQ(Config(root.path()).agent_token(), plain);
}

TEST(ConfigToken, ATamperedProtectedTokenIsReplaced) {
  TempDir root;
  const std::string token = Config(root.path()).agent_token();
  Json file = Json::parse(read_file(root.path() / "config.json"));
  std::string stored = file["agent_token"].get<std::string>();
  // Flips the third character from the end between A and B, so the stored text always changes and
  // can no longer be unprotected, which must lead to a newly generated token.
  stored[stored.size() - 3] = stored[stored.size() - 3] == 'A' ? 'B' : 'A';
  file["agent_token"] = stored;
  write_file(root.path() / "config.json", file.dump(2));
  const std::string replaced = Config(root.path()).agent_token();
  EXPECT_TRUE(is_token(replaced));
  EXPECT_NE(replaced, token);
}

// agent_token lands after the keys the file had when it loaded, and notes_window_width is appended
// behind it by set(); the changed key keeps its place.
TEST(ConfigSet, ChangesInPlaceOrAppendsAndKeepsTheRestInOrder) {
  TempDir root;
  write_file(root.path() / "config.json", R"({"b": 1, "preferred_model_id": "x", "c": [1, 2]})");
  Config cfg(root.path());
  ASSERT_TRUE(cfg.set("preferred_model_id", "y"));
  ASSERT_TRUE(cfg.set("notes_window_width", 500));
  const Json file = Json::parse(read_file(root.path() / "config.json"));
  EXPECT_EQ(keys_of(file),
            (std::vector<std::string>{"b", "preferred_model_id", "c", "agent_token", "notes_window_width"}));
  EXPECT_EQ(file["preferred_model_id"], "y");
  EXPECT_EQ(cfg.get("notes_window_width"), 500);
}

TEST(ConfigDamaged, ADamagedFileIsNeverOverwrittenAndTheTableServesThisRun) {
  // A cut-off object, an array and a bare string: none is a usable object, so the table serves
  // reads.
  for (const char* damaged : {"{\"window_mode\": ", "[1, 2]", "\"text\""}) {
    TempDir root;
    write_file(root.path() / "config.json", damaged);
    Config cfg(root.path());
    EXPECT_EQ(cfg.get("window_mode"), "custom") << damaged;
    EXPECT_TRUE(is_token(cfg.agent_token()));
    // set() reports failure and leaves the file's bytes alone, yet the new value still serves
    // later get() calls in this run.
    const Status saved = cfg.set("window_mode", "native");
    EXPECT_FALSE(saved);
    EXPECT_NE(saved.error.find("not overwritten"), std::string::npos) << saved.error;
    EXPECT_EQ(cfg.get("window_mode"), "native");
    EXPECT_EQ(read_file(root.path() / "config.json"), damaged);
  }
}

// A FIFO would block an opening reader until a writer appears and /dev/zero never ends, so the
// kind of file must be checked before reading; a folder is refused the same way.
TEST(ConfigDamaged, AFileThatIsNotRegularIsRefusedAtOnceWithALogLine) {
  const struct {
    const char* kind;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
  };
  for (const auto& c : cases) {
    TempDir root;
    const fs::path file = root.path() / "config.json";
    c.make(file);
    testing::StdoutCapture out;
    // Loaded on another thread so a reader stuck on the FIFO fails the case after 20 s instead of
    // hanging the whole run.
    auto loaded = std::async(std::launch::async, [&root] { return Config(root.path()).get("window_mode"); });
    if (loaded.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Let the stuck reader go before failing: a writer that closes at once ends its wait.
      const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      ADD_FAILURE() << "reading " << c.kind << " did not return";
    }
    EXPECT_EQ(loaded.get(), "custom") << c.kind;
    EXPECT_FALSE(
        out.wait_for_line("[Config] ignoring " + file.string() + " because it is " + c.kind + ", not a regular file",
                          std::chrono::seconds(5))
            .empty())
        << c.kind;
    // symlink_status looks at the path itself, so a regular file written over it would show here.
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(file))) << c.kind << " was replaced";
  }
}

TEST(ConfigUnwritable, TheGeneratedTokenServesTheRunAndSetReportsTheFailure) {
  TempDir root;
  // A folder path below a plain file cannot be created, not even by root.
  write_file(root.path() / "plain-file", "x");
  // The root cannot be created, so nothing can be written; the token is generated anyway, and
  // set() fails with "cannot write" while still updating the value in memory.
  Config cfg(root.path() / "plain-file" / "app");
  EXPECT_TRUE(is_token(cfg.agent_token()));
  const Status saved = cfg.set("window_mode", "native");
  EXPECT_FALSE(saved);
  EXPECT_NE(saved.error.find("cannot write"), std::string::npos) << saved.error;
  EXPECT_EQ(cfg.get("window_mode"), "native");
}

}  // namespace
}  // namespace ovrana::config
