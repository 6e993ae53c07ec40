/*
 * Tests the three file tools, local_file_read, local_file_write and local_file_list, by calling
 * them through the test environment's helpers. tool_result gives the tool's own result record, and
 * run_tool gives the whole envelope with success and result, or a traceback. The FileTools fixture
 * makes a folder `data` and sets allowed_dirs to just that folder. Its sibling `database` holds
 * everything that must stay out of reach. The cases cover confinement through "..", trailing
 * slashes and symbolic links, text encodings and line ends, list order and entry kinds, whole-file
 * replacement that keeps the file mode, size limits and special files.
 */
#include "tool_test_env.h"

#include "core/tool_registry.h"
#include "tools/builtin_modules.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace ovrana {
namespace {

using testing::read_file;
using testing::run_tool;
using testing::set_setting;
using testing::TempDir;
using testing::tool_result;
using testing::write_file;
namespace fs = std::filesystem;

// The exact error text every tool gives for a path outside allowed_dirs.
std::string refusal(const std::string& path) {
  return "Path not in allowed_dirs: " + path + ". Add it in OvranaCode settings.";
}

// An allowed folder `data` beside folders that are not allowed.
class FileTools : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data());
    set_setting("allowed_dirs", Json::array({data().string()}));
  }
  fs::path data() const { return root_.path() / "data"; }
  // Named so that a plain string-prefix match against the data folder's path would wrongly accept
  // it.
  fs::path outside() const { return root_.path() / "database"; }
  TempDir root_;
};

TEST(FileToolsRegistration, BuiltInRegistryListsTheToolsInOrder) {
  // The registry lists tools in the order the built-in modules give them.
  const Json tools = tool_registry::ToolRegistry(tools::builtin_tool_modules()).list_tools_llm_format();
  std::vector<std::string> names;
  for (const Json& tool : tools) {
    // The listing sent to the model must not expose the handler.
    EXPECT_FALSE(tool["function"].contains("handler"));
    names.push_back(tool["function"]["name"]);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"local_file_read", "local_file_write", "local_file_list",
                                             "local_web_render", "local_shell_exec"}));
}

TEST(FileToolsManifest, IsListedForTheLanguageModelAsWritten) {
  // The manifest must match the expected JSON exactly, descriptions and defaults included.
  const Json tools = tool_registry::ToolRegistry({tools::file_ops::tool_module()}).list_tools_llm_format();
  const Json expected = Json::parse(R"([
    {"type": "function", "function": {"name": "local_file_read",
      "description": "读取用户本地计算机上指定文件的内容（OvranaCode 本地工具）。",
      "parameters": {"type": "object", "properties": {
          "path": {"type": "string", "description": "文件绝对路径"},
          "encoding": {"type": "string", "default": "utf-8"}},
        "required": ["path"]}}},
    {"type": "function", "function": {"name": "local_file_write",
      "description": "将内容写入用户本地计算机上的指定文件，会覆盖原有内容（OvranaCode 本地工具）。",
      "parameters": {"type": "object", "properties": {
          "path": {"type": "string", "description": "文件绝对路径"},
          "content": {"type": "string", "description": "写入内容"},
          "encoding": {"type": "string", "default": "utf-8"}},
        "required": ["path", "content"]}}},
    {"type": "function", "function": {"name": "local_file_list",
      "description": "列出用户本地计算机指定目录下的文件和子目录（OvranaCode 本地工具）。",
      "parameters": {"type": "object", "properties": {
          "path": {"type": "string", "description": "目录绝对路径"}},
        "required": ["path"]}}}])");
  EXPECT_EQ(tools, expected);
}

TEST_F(FileTools, EmptyAllowedListRefusesEverything) {
  // With no allowed folders, even a path inside data is refused, and nothing is written.
  set_setting("allowed_dirs", Json::array());
  write_file(data() / "a.txt", "x");
  const std::string path = (data() / "a.txt").string();
  EXPECT_EQ(tool_result("local_file_read", {{"path", path}}), Json({{"error", refusal(path)}}));
  EXPECT_EQ(tool_result("local_file_write", {{"path", path}, {"content", "y"}}), Json({{"error", refusal(path)}}));
  EXPECT_EQ(tool_result("local_file_list", {{"path", data().string()}}), Json({{"error", refusal(data().string())}}));
  EXPECT_EQ(read_file(data() / "a.txt"), "x");
}

TEST_F(FileTools, PathsThatLeaveTheAllowedFolderAreRefused) {
  write_file(outside() / "a.txt", "secret");
  fs::create_directories(data() / "sub");
  // A directory link inside data that points outside; paths through it must still be refused.
  fs::create_directory_symlink(outside(), data() / "link_out");
  // The target does not exist yet, so a write that followed the link would create planted.txt
  // outside; the last check makes sure it never appears.
  fs::create_symlink(outside() / "planted.txt", data() / "dangling_out");
  const std::string escapes[] = {
      (outside() / "a.txt").string(),  // sibling whose name starts with the folder's
      (data() / "sub" / ".." / ".." / "database" / "a.txt").string(),
      (data() / "no-such" / ".." / ".." / "database" / "a.txt").string(),
      (data() / "link_out" / "a.txt").string(),
      (data() / "dangling_out").string(),  // a link to a file that does not exist yet
      data().string() + "/../data/../database/a.txt",
  };
  for (const auto& path : escapes) {
    EXPECT_EQ(tool_result("local_file_read", {{"path", path}}), Json({{"error", refusal(path)}})) << path;
    EXPECT_EQ(tool_result("local_file_write", {{"path", path}, {"content", "overwritten"}}),
              Json({{"error", refusal(path)}}))
        << path;
    EXPECT_EQ(tool_result("local_file_list", {{"path", path}}), Json({{"error", refusal(path)}})) << path;
  }
  EXPECT_EQ(read_file(outside() / "a.txt"), "secret");
  EXPECT_FALSE(fs::exists(outside() / "planted.txt"));
}

TEST_F(FileTools, AllowedFolderMayBeWrittenInAnyFormThatLeadsToIt) {
  write_file(data() / "a.txt", "hello");
  fs::create_directory_symlink(data(), root_.path() / "data_link");
  // Trailing slash, a link to the folder, and a ".." route through the sibling: each must count as
  // the same allowed folder.
  const std::string forms[] = {
      data().string() + "/",
      (root_.path() / "data_link").string(),
      (root_.path() / "database" / ".." / "data").string(),
  };
  for (const auto& form : forms) {
    // A first entry that does not exist must not stop the second one from matching.
    set_setting("allowed_dirs", Json::array({(root_.path() / "elsewhere").string(), form}));
    EXPECT_EQ(tool_result("local_file_read", {{"path", (data() / "a.txt").string()}})["content"], "hello") << form;
    // And the file reached through the link to the folder is the same file.
    EXPECT_EQ(tool_result("local_file_read", {{"path", (root_.path() / "data_link" / "a.txt").string()}})["content"],
              "hello")
        << form;
  }
}

TEST_F(FileTools, TheAllowedFolderItselfIsNotAFileButCanBeListed) {
  const std::string path = data().string();
  EXPECT_EQ(tool_result("local_file_read", {{"path", path}}), Json({{"error", "Not a file: " + path}}));
  // The fixture leaves data empty, so the list is empty with a count of 0.
  EXPECT_EQ(tool_result("local_file_list", {{"path", path}}), Json({{"entries", Json::array()}, {"count", 0}}));
}

TEST_F(FileTools, ReadNormalisesLineEndsAndReportsTheSizeOnDisk) {
  // Nine bytes on disk: a, CR, LF, b, CR, c, LF, CR, LF. CR LF and a lone CR each become LF, so
  // the content is eight characters while size stays 9.
  write_file(data() / "crlf.txt", "a\r\nb\rc\n\r\n");
  EXPECT_EQ(tool_result("local_file_read", {{"path", (data() / "crlf.txt").string()}}),
            Json({{"content", "a\nb\nc\n\n"}, {"size", 9}}));
}

TEST_F(FileTools, ReadOfMissingPathSaysNotFound) {
  const std::string path = (data() / "missing.txt").string();
  EXPECT_EQ(tool_result("local_file_read", {{"path", path}}), Json({{"error", "File not found: " + path}}));
}

TEST_F(FileTools, GbkFileReadAsUtf8IsAnErrorAndReadsWithItsEncoding) {
  // These bytes are not valid UTF-8, so the default read must fail, and the error must name utf-8.
  write_file(data() / "gbk.txt", "\xD6\xD0\xCE\xC4\r\n");
  const std::string path = (data() / "gbk.txt").string();
  const Json as_utf8 = tool_result("local_file_read", {{"path", path}});
  ASSERT_TRUE(as_utf8.contains("error"));
  EXPECT_EQ(as_utf8.size(), 1u);
  EXPECT_NE(as_utf8["error"].get<std::string>().find("utf-8"), std::string::npos);
  for (const char* encoding : {"gbk", "GB18030", "gb2312"}) {
    EXPECT_EQ(tool_result("local_file_read", {{"path", path}, {"encoding", encoding}}),
              Json({{"content", "中文\n"}, {"size", 6}}))
        << encoding;
  }
}

TEST_F(FileTools, WriteCountsEncodedBytesAndKeepsLineEnds) {
  const fs::path file = data() / "ab.txt";
  EXPECT_EQ(tool_result("local_file_write", {{"path", file.string()}, {"content", "a\nb"}, {"encoding", "utf-8"}}),
            Json({{"success", true}, {"bytes_written", 3}}));
  EXPECT_EQ(read_file(file), "a\nb");
}

TEST_F(FileTools, WriteCreatesMissingFolders) {
  const fs::path file = data() / "x" / "y" / "z.txt";
  // Parent folders that do not exist yet are created inside the allowed folder.
  EXPECT_EQ(tool_result("local_file_write", {{"path", file.string()}, {"content", "deep"}})["success"], true);
  EXPECT_EQ(read_file(file), "deep");
}

TEST_F(FileTools, EncodingsRoundTripWithTheirBytesOnDisk) {
  const struct {
    std::string encoding;
    std::string content;
    std::string bytes;
  } cases[] = {
      {"utf8", "é", "\xC3\xA9"},
      {"UTF-8", "é", "\xC3\xA9"},
      {"gbk", "中文", "\xD6\xD0\xCE\xC4"},
      {"gb18030", "€", "\xA2\xE3"},
      {"gb2312", "中", "\xD6\xD0"},
      {"latin-1", "é", "\xE9"},
      {"iso-8859-1", "é", "\xE9"},
      {"utf-16", "ab",
       std::string("\xFF\xFE"
                   "a\0b\0",
                   6)},
      {"ascii", "plain", "plain"},
  };
  for (const auto& c : cases) {
    const fs::path file = data() / ("enc-" + c.encoding);
    EXPECT_EQ(
        tool_result("local_file_write", {{"path", file.string()}, {"content", c.content}, {"encoding", c.encoding}}),
        Json({{"success", true}, {"bytes_written", c.bytes.size()}}))
        << c.encoding;
    EXPECT_EQ(read_file(file), c.bytes) << c.encoding;
    EXPECT_EQ(tool_result("local_file_read", {{"path", file.string()}, {"encoding", c.encoding}}),
              Json({{"content", c.content}, {"size", c.bytes.size()}}))
        << c.encoding;
  }
}

// An unknown encoding is reported before anything is read or written, so the file keeps its
// content.
TEST_F(FileTools, UnknownEncodingIsNamedInTheError) {
  write_file(data() / "a.txt", "x");
  const std::string path = (data() / "a.txt").string();
  EXPECT_EQ(tool_result("local_file_read", {{"path", path}, {"encoding", "klingon"}}),
            Json({{"error", "Unknown encoding: klingon"}}));
  EXPECT_EQ(tool_result("local_file_write", {{"path", path}, {"content", "y"}, {"encoding", "klingon"}}),
            Json({{"error", "Unknown encoding: klingon"}}));
  EXPECT_EQ(read_file(data() / "a.txt"), "x");
}

TEST_F(FileTools, UnencodableContentLeavesTheFileAsItWas) {
  write_file(data() / "a.txt", "before");
  // é cannot be encoded in ascii, so the write fails before the old file is touched.
  const Json result = tool_result("local_file_write",
                                  {{"path", (data() / "a.txt").string()}, {"content", "café"}, {"encoding", "ascii"}});
  ASSERT_TRUE(result.contains("error"));
  EXPECT_NE(result["error"].get<std::string>().find("ascii"), std::string::npos);
  EXPECT_EQ(read_file(data() / "a.txt"), "before");
}

TEST_F(FileTools, WriteFailuresAreErrorRecords) {
  write_file(data() / "plain", "file");
  const std::string over_folder = data().string();
  const std::string below_file = (data() / "plain" / "child.txt").string();
  // One path is the folder itself and the other sits under a regular file; neither can be written.
  for (const auto& path : {over_folder, below_file}) {
    const Json envelope = run_tool("local_file_write", {{"path", path}, {"content", "x"}});
    // The call itself succeeds; the failure appears as an error record in the result.
    EXPECT_EQ(envelope["success"], true) << path;
    EXPECT_TRUE(envelope["result"].contains("error")) << path << " " << envelope.dump();
  }
  EXPECT_EQ(read_file(data() / "plain"), "file");
}

TEST_F(FileTools, ListSortsCaseInsensitivelyAndDescribesEachEntry) {
  write_file(data() / "b.txt", "bb");
  write_file(data() / "A.txt", "a");
  fs::create_directories(data() / "c");
  fs::create_directory_symlink(data() / "c", data() / "d_folder_link");
  fs::create_symlink(data() / "b.txt", data() / "e_file_link");
  fs::create_symlink(data() / "gone", data() / "f_dangling");
  // Upper and lower case are ignored when sorting. Links are followed for type and size, folders
  // have a null size, and a dangling link counts as a file with a null size.
  EXPECT_EQ(tool_result("local_file_list", {{"path", data().string()}}),
            Json({{"entries",
                   {{{"name", "A.txt"}, {"type", "file"}, {"size", 1}},
                    {{"name", "b.txt"}, {"type", "file"}, {"size", 2}},
                    {{"name", "c"}, {"type", "dir"}, {"size", nullptr}},
                    {{"name", "d_folder_link"}, {"type", "dir"}, {"size", nullptr}},
                    {{"name", "e_file_link"}, {"type", "file"}, {"size", 2}},
                    {{"name", "f_dangling"}, {"type", "file"}, {"size", nullptr}}}},
                  {"count", 6}}));
}

TEST_F(FileTools, ListOrdersNonAsciiNamesByLowerCasedCodePoints) {
  // Empty files are enough; only the names matter.
  for (const char* name : {"Äb", "äa", "Z", "_x"}) write_file(data() / name, "");
  const Json entries = tool_result("local_file_list", {{"path", data().string()}})["entries"];
  std::vector<std::string> names;
  for (const Json& entry : entries) names.push_back(entry["name"]);
  // Lower-cased: "_x" (U+5F) < "z" < "äa" < "äb".
  EXPECT_EQ(names, (std::vector<std::string>{"_x", "Z", "äa", "Äb"}));
}

TEST_F(FileTools, ListOfAFileIsNotADirectory) {
  write_file(data() / "a.txt", "x");
  const std::string path = (data() / "a.txt").string();
  EXPECT_EQ(tool_result("local_file_list", {{"path", path}}), Json({{"error", "Not a directory: " + path}}));
}

TEST_F(FileTools, MissingRequiredArgumentIsAFailureOfTheCall) {
  // Unlike an error record, a missing required argument fails the whole call with a traceback.
  const Json envelope = run_tool("local_file_list", Json::object());
  EXPECT_EQ(envelope["success"], false);
  EXPECT_TRUE(envelope.contains("traceback"));
}

// Sorted file names of one folder, used to show that a write leaves no temporary file behind.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FileTools, WriteReplacesTheFileWholeKeepingItsModeAndLeavesNoTemporaryFile) {
  write_file(data() / "kept.txt", "old");
  // A mode that differs from the umask default, so keeping it can be told apart from a fresh
  // file's mode.
  fs::permissions(data() / "kept.txt", fs::perms(0640));
  for (const char* name : {"kept.txt", "fresh.txt"}) {
    ASSERT_EQ(tool_result("local_file_write", {{"path", (data() / name).string()}, {"content", "new"}})["success"],
              true);
  }
  EXPECT_EQ(read_file(data() / "kept.txt"), "new");
  struct stat st {};
  ASSERT_EQ(::stat((data() / "kept.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The umask can only be read by setting it, so it is set and then restored at once.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  ASSERT_EQ(::stat((data() / "fresh.txt").c_str(), &st), 0);
  // A new file gets 0666 with the umask bits cleared; with umask 022, for example, that is 0644.
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
  EXPECT_EQ(names_in(data()), (std::vector<std::string>{"fresh.txt", "kept.txt"}));
}

TEST_F(FileTools, AWriteThatFailsHalfWayLeavesTheOldContent) {
  write_file(data() / "a.txt", "the old content");
  // A file size limit makes the write fail after its first kilobyte.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit is lowered, so the saved limit can be set back afterwards.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Json result =
      tool_result("local_file_write", {{"path", (data() / "a.txt").string()}, {"content", std::string(4096, 'x')}});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(result, Json({{"error", "File too large: " + (data() / "a.txt").string()}}));
  EXPECT_EQ(read_file(data() / "a.txt"), "the old content");
  // The failed write leaves no temporary file in the folder.
  EXPECT_EQ(names_in(data()), std::vector<std::string>{"a.txt"});
}

TEST_F(FileTools, SpecialFilesAreRefusedWithoutWaitingOnThem) {
  const fs::path fifo = data() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for writing blocks until a reader comes; the tools must not.
  EXPECT_EQ(tool_result("local_file_read", {{"path", fifo.string()}}),
            Json({{"error", "Not a file: " + fifo.string()}}));
  EXPECT_EQ(tool_result("local_file_write", {{"path", fifo.string()}, {"content", "x"}}),
            Json({{"error", "Not a file: " + fifo.string()}}));
  EXPECT_EQ(tool_result("local_file_list", {{"path", fifo.string()}}),
            Json({{"error", "Not a directory: " + fifo.string()}}));
  // The tools neither replaced nor removed the FIFO.
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(FileTools, ReadOfAFileBeyondTheLimitNamesTheLimit) {
  const fs::path big = data() / "big.txt";
  { std::ofstream out(big); }
  // One byte over 16 MiB (16 << 20 = 16777216 bytes) is refused by name.
  fs::resize_file(big, (16u << 20) + 1);
  EXPECT_EQ(tool_result("local_file_read", {{"path", big.string()}}),
            Json({{"error", "File larger than 16 MiB: " + big.string()}}));
  fs::resize_file(big, 16u << 20);
  // Exactly 16 MiB is still read, and its size is reported.
  EXPECT_EQ(tool_result("local_file_read", {{"path", big.string()}})["size"], 16 << 20);
}

}  // namespace
}  // namespace ovrana
