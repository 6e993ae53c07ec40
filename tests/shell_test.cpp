#include "tool_test_env.h"
#include "wait_until.h"

#include "tools/shell.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace ovrana {
namespace {

using testing::run_tool;
using testing::set_setting;
using testing::TempDir;
using testing::tool_result;
namespace fs = std::filesystem;

class ShellTool : public ::testing::Test {
 protected:
  void SetUp() override { set_setting("shell_whitelist", Json::array()); }
  TempDir dir_;
};

// Single quotes for the shell; the paths of temp folders hold none.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

pid_t read_pid(const fs::path& file) {
  std::ifstream in(file);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

// Alive now: neither gone nor a zombie waiting for its reaper.
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_field, name, state;
  return (stat >> pid_field >> name >> state) && state != "Z";
}

// True once the process is gone or only a zombie waiting for its reaper.
bool ended(pid_t pid) {
  return testing::wait_until([pid] { return !running(pid); });
}

TEST(ShellToolManifest, IsListedForTheLanguageModelAsWritten) {
  const Json tools = tool_registry::ToolRegistry({tools::shell::tool_module()}).list_tools_llm_format();
  const Json expected = Json::parse(R"({"type": "function", "function": {
      "name": "local_shell_exec",
      "description": "在用户本地计算机上执行 shell 命令并返回输出结果（OvranaCode 本地工具）。仅在用户明确授权后使用。",
      "parameters": {"type": "object", "properties": {
          "command": {"type": "string", "description": "要执行的命令"},
          "cwd": {"type": "string", "description": "工作目录（可选，默认为用户主目录）"},
          "timeout": {"type": "integer", "description": "超时秒数，默认 30", "default": 30}},
        "required": ["command"]}}})");
  EXPECT_EQ(tools, Json::array({expected}));
}

TEST_F(ShellTool, ForbiddenFragmentsAreFoundIgnoringCaseAndNothingRuns) {
  const fs::path marker = dir_.path() / "ran";
  const struct {
    std::string command;
    std::string fragment;
  } cases[] = {
      {"RM -RF /tmp/nothing-here", "rm -rf /"},
      {"echo x; DEL /S /Q C:\\Windows", "del /s /q c:\\"},
      {"Format C: /q", "format c:"},
      {":(){ :|: & };:", ":(){ :|: & };:"},
      {"dd IF=/dev/zero of=/dev/null count=1", "dd if=/dev/"},
      // Two fragments: the first in table order is named.
      {"dd if=/dev/zero; rm -rf /x", "rm -rf /"},
  };
  for (const auto& c : cases) {
    const Json result = tool_result("local_shell_exec", {{"command", "touch " + quoted(marker) + "; " + c.command}});
    EXPECT_EQ(result, Json({{"error", "Command blocked by security policy: contains '" + c.fragment + "'"}}))
        << c.command;
  }
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ShellTool, WhitelistMatchesTrimmedCommandCaseSensitively) {
  set_setting("shell_whitelist", Json::array({"git ", "dir"}));
  const std::string refusal = "Command not in whitelist. Allowed prefixes: ['git ', 'dir']";
  const struct {
    std::string command;
    bool allowed;
  } cases[] = {
      {"  git status", true}, {"dir", true},        {"\tdirname /a/b", false},
      {"Git status", false},  {"gitstatus", false}, {"echo git status", false},
  };
  for (const auto& c : cases) {
    const Json result = tool_result("local_shell_exec", {{"command", c.command}, {"cwd", dir_.path().string()}});
    if (c.allowed) {
      EXPECT_FALSE(result.contains("error")) << c.command << " " << result.dump();
      EXPECT_TRUE(result.contains("returncode")) << c.command;
    } else {
      EXPECT_EQ(result, Json({{"error", refusal}})) << c.command;
    }
  }
  // The forbidden fragments are looked at first.
  EXPECT_EQ(tool_result("local_shell_exec", {{"command", "git rm -rf /"}})["error"],
            "Command blocked by security policy: contains 'rm -rf /'");
}

TEST_F(ShellTool, WhitelistEntriesMatchWholeWordsOrAnExactCommand) {
  set_setting("shell_whitelist", Json::array({"ls", "git status ", "=uptime", "= printf exact  ", "", "  "}));
  const struct {
    std::string command;
    bool allowed;
  } cases[] = {
      {"ls", true},
      {"  ls -la", true},
      {"ls\t-a", true},
      {"lsblk", false},
      {"ls.sh", false},
      {"git status -s", true},
      {"git  status", true},
      {"git statusx", false},
      {"git -c alias.x=!true x", false},
      {"git", false},
      {"uptime", true},
      {"  uptime\t", true},
      {"uptime -p", false},
      {"uptimes", false},
      {"printf exact", true},
      {"printf exact again", false},
      {"printf", false},
      // Blank entries open nothing.
      {"echo hi", false},
  };
  for (const auto& c : cases) {
    const Json result = tool_result("local_shell_exec", {{"command", c.command}, {"cwd", dir_.path().string()}});
    EXPECT_EQ(result.contains("error"), !c.allowed) << c.command << " " << result.dump();
    if (!c.allowed) {
      EXPECT_TRUE(result.value("error", "").starts_with("Command not in whitelist.")) << c.command;
    }
  }
}

TEST_F(ShellTool, ForbiddenFragmentsCatchTheirOwnSpellingsButNotOtherCommands) {
  // Should a spelling slip through, it only reaches a folder of the test's own (or echoes).
  const fs::path victim = dir_.path() / "victim";
  const std::string v = victim.string();
  const fs::path build = dir_.path() / "build";
  const struct {
    std::string command;
    std::string fragment;  // empty: runs, and succeeds
  } cases[] = {
      {"rm -fr " + v, "rm -rf /"},
      {"rm -rf  " + v, "rm -rf /"},
      {"rm  -r   -f " + v, "rm -rf /"},
      {"rm -f -r " + v, "rm -rf /"},
      {"rm\t-rf\t" + v, "rm -rf /"},
      {"RM -R -F " + v, "rm -rf /"},
      {"rm -rff " + v, "rm -rf /"},
      {"echo del /q /s C:\\x", "del /s /q c:\\"},
      {"echo format\t\tc:", "format c:"},
      {"echo ':(){  :|: &  };:'", ":(){ :|: & };:"},
      {"dd  IF=/dev/zero of=/dev/null count=0", "dd if=/dev/"},
      {"rm -r ./build", ""},
      {"rm -rf build", ""},
      {"echo rm -r", ""},
      {"printf '%s' -rf /", ""},
  };
  for (const auto& c : cases) {
    fs::create_directory(victim);
    fs::create_directory(build);
    const Json result = tool_result("local_shell_exec", {{"command", c.command}, {"cwd", dir_.path().string()}});
    if (c.fragment.empty()) {
      EXPECT_EQ(result.value("returncode", -1), 0) << c.command << " " << result.dump();
    } else {
      EXPECT_EQ(result, Json({{"error", "Command blocked by security policy: contains '" + c.fragment + "'"}}))
          << c.command;
      EXPECT_TRUE(fs::exists(victim)) << c.command << " ran";
    }
  }
}

TEST_F(ShellTool, WhitelistMessageDoublesBackslashes) {
  set_setting("shell_whitelist", Json::array({"C:\\tools\\", "it's"}));
  EXPECT_EQ(tool_result("local_shell_exec", {{"command", "echo hi"}})["error"],
            "Command not in whitelist. Allowed prefixes: ['C:\\\\tools\\\\', 'it's']");
}

TEST_F(ShellTool, WhitelistThatIsNotAListRestrictsInsteadOfOpening) {
  set_setting("shell_whitelist", "git ");
  EXPECT_EQ(tool_result("local_shell_exec", {{"command", "echo hi"}})["error"],
            "Command not in whitelist. Allowed prefixes: ['git ']");
  EXPECT_EQ(tool_result("local_shell_exec", {{"command", "git --version"}}).count("error"), 0u);
}

TEST_F(ShellTool, WithAWhitelistCommandsThatChainPipeSubstituteOrRedirectAreRefused) {
  const fs::path marker = dir_.path() / "ran";
  const std::string touch = "touch " + quoted(marker);
  const struct {
    std::string command;
    bool touches;  // whether it makes the marker when run
  } cases[] = {
      {"git status; " + touch, true},
      {"git --version && " + touch, true},
      {"git status & " + touch, true},
      {"git status | " + touch, true},
      {"git status\n" + touch, true},
      {"git `" + touch + "`", true},
      {"git $(" + touch + ")", true},
      {"git status > " + quoted(marker), true},
      {"git status < " + quoted(marker), false},
  };
  for (const auto& c : cases) {
    set_setting("shell_whitelist", Json::array({"git "}));
    EXPECT_EQ(tool_result("local_shell_exec", {{"command", c.command}, {"cwd", dir_.path().string()}}),
              Json({{"error", "Command not in whitelist. Allowed prefixes: ['git ']"}}))
        << c.command;
    EXPECT_FALSE(fs::exists(marker)) << c.command;
    // Without a whitelist the same command runs as before.
    set_setting("shell_whitelist", Json::array());
    EXPECT_TRUE(
        tool_result("local_shell_exec", {{"command", c.command}, {"cwd", dir_.path().string()}}).contains("returncode"))
        << c.command;
    EXPECT_EQ(fs::exists(marker), c.touches) << c.command;
    fs::remove(marker);
  }
}

TEST_F(ShellTool, OutputStreamsAreCapturedSeparatelyWithTheExitCode) {
  const Json envelope = run_tool("local_shell_exec", {{"command", "printf out; printf err >&2; exit 3"}});
  EXPECT_EQ(envelope, Json({{"success", true}, {"result", {{"stdout", "out"}, {"stderr", "err"}, {"returncode", 3}}}}));
}

TEST_F(ShellTool, ExitBySignalGivesMinusTheSignalNumber) {
  EXPECT_EQ(tool_result("local_shell_exec", {{"command", "kill -9 $$"}})["returncode"], -9);
}

TEST_F(ShellTool, StandardInputIsEmpty) {
  EXPECT_EQ(tool_result("local_shell_exec", {{"command", "cat; echo end"}})["stdout"], "end\n");
}

TEST_F(ShellTool, GbkOutputIsDecodedThroughGb18030) {
  // "中文" in GBK; not valid UTF-8.
  const Json result = tool_result("local_shell_exec", {{"command", "printf '\\326\\320\\316\\304'"}});
  EXPECT_EQ(result["stdout"], "中文");
}

TEST(ShellOutputDecoding, TriesUtf8ThenGb18030ThenGbkThenReplaces) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"plain\n", "plain\n"},
      {"\xEF\xBB\xBFkeeps the mark", "\xEF\xBB\xBFkeeps the mark"},
      {"\xD6\xD0\xCE\xC4", "中文"},
      {"\x81\x30\x81\x30", "\xC2\x80"},  // a four-byte GB18030 sequence
      {"ok \xFF", "ok \xEF\xBF\xBD"},    // no charset takes a lone 0xFF
  };
  for (const auto& c : cases) EXPECT_EQ(tools::shell::decode_output(c.bytes), c.text);
}

TEST_F(ShellTool, RunsInTheGivenFolderOrTheHomeFolder) {
  EXPECT_EQ(tool_result("local_shell_exec", {{"command", "pwd -P"}, {"cwd", dir_.path().string()}})["stdout"],
            fs::canonical(dir_.path()).string() + "\n");

  const fs::path home = dir_.path() / "home";
  fs::create_directories(home);
  const std::string saved = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", home.c_str(), 1);
  const Json without_cwd = tool_result("local_shell_exec", {{"command", "pwd -P"}});
  const Json empty_cwd = tool_result("local_shell_exec", {{"command", "pwd -P"}, {"cwd", ""}});
  ::setenv("HOME", saved.c_str(), 1);
  EXPECT_EQ(without_cwd["stdout"], fs::canonical(home).string() + "\n");
  EXPECT_EQ(empty_cwd["stdout"], fs::canonical(home).string() + "\n");
}

TEST_F(ShellTool, MissingWorkingFolderIsAnErrorAndNothingRuns) {
  const fs::path marker = dir_.path() / "ran";
  const fs::path missing = dir_.path() / "no-such-folder";
  const Json envelope =
      run_tool("local_shell_exec", {{"command", "touch " + quoted(marker)}, {"cwd", missing.string()}});
  EXPECT_EQ(envelope["success"], true);
  EXPECT_EQ(envelope["result"], Json({{"error", "No such file or directory: '" + missing.string() + "'"}}));
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ShellTool, TimeOutKillsTheWholeProcessGroup) {
  const fs::path pid_file = dir_.path() / "child.pid";
  const Json result = tool_result(
      "local_shell_exec", {{"command", "sleep 100 & echo $! > " + quoted(pid_file) + "; wait"}, {"timeout", 1}});
  EXPECT_EQ(result, Json({{"error", "Command timed out after 1s"}}));
  const pid_t sleeper = read_pid(pid_file);
  ASSERT_GT(sleeper, 0);
  EXPECT_TRUE(ended(sleeper)) << "the background child survived the time-out";
}

TEST_F(ShellTool, TimeOutReturnsWhileAnEscapedProcessHoldsThePipes) {
  // The grandchild leaves the group (setsid) and keeps standard output and error open
  // for as long as it lives: the answer comes at the time limit all the same, and
  // the grandchild has been ended by then rather than left holding the pipes.
  const fs::path pid_file = dir_.path() / "escaped.pid";
  const Json result = tool_result(
      "local_shell_exec",
      {{"command", "setsid sh -c 'echo $$ > " + pid_file.string() + "; exec sleep 600' & wait"}, {"timeout", 1}});
  const pid_t escaped = read_pid(pid_file);
  ASSERT_GT(escaped, 0);
  const bool alive_at_answer = running(escaped);
  if (alive_at_answer) ::kill(escaped, SIGKILL);
  EXPECT_EQ(result, Json({{"error", "Command timed out after 1s"}}));
  EXPECT_FALSE(alive_at_answer) << "the escaped process outlived the answer";
}

// The processes whose command line holds `marker`, found through /proc; one that
// ends while it is being looked at counts as gone.
std::vector<pid_t> processes_marked(const std::string& marker) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int fd = ::open((it->path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string line;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) line.append(buffer, static_cast<size_t>(got));
    ::close(fd);
    if (line.find(marker) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

TEST_F(ShellTool, NothingTheCommandStartedOutlivesTheRunWhereverItWent) {
  const fs::path started = dir_.path() / "started";
  // The marker is the sleeper's own argument: unique to this run, seen in /proc.
  const std::string marker = "4321." + std::to_string(::getpid());
  const std::string escapee = "sh -c 'echo $$ >> \"" + started.string() + "\"; exec sleep " + marker + "'";
  const std::string until_started = "while [ ! -s \"" + started.string() + "\" ]; do sleep 0.01; done";
  const struct {
    std::string name;
    std::string command;
    int timeout;
    bool times_out;  // else the command ends by itself, and what it left running is kept
  } cases[] = {
      {"new session, holding the pipes", "setsid " + escapee + " & " + until_started + "; wait", 2, true},
      {"new session after a double fork",
       "(setsid " + escapee + " >/dev/null 2>&1 &); " + until_started + "; sleep " + marker, 2, true},
      {"new session, forked by setsid",
       "setsid -f " + escapee + " >/dev/null 2>&1; " + until_started + "; sleep " + marker, 2, true},
      {"double fork, same group", "(" + escapee + " >/dev/null 2>&1 &); " + until_started + "; sleep " + marker, 2,
       true},
      {"new session left behind by a command that ends on purpose",
       "setsid " + escapee + " >/dev/null 2>&1 & " + until_started, 30, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(started);
    const Json result = tool_result("local_shell_exec", {{"command", c.command}, {"timeout", c.timeout}});
    if (c.times_out) {
      EXPECT_EQ(result, Json({{"error", "Command timed out after 2s"}}));
    } else {
      EXPECT_EQ(result.value("returncode", -1), 0) << result.dump();
    }
    EXPECT_FALSE(testing::read_file(started).empty()) << "the escaping process never started";
    if (c.times_out) {
      const bool all_gone =
          testing::wait_until([&] { return processes_marked(marker).empty(); }, std::chrono::seconds(10));
      EXPECT_TRUE(all_gone) << "a process the command started is still running";
    } else {
      // The keeper is gone once the call returns: a job seen after that was kept (it may still be in its exec).
      const bool kept =
          testing::wait_until([&] { return !processes_marked(marker).empty(); }, std::chrono::seconds(10));
      EXPECT_TRUE(kept) << "the job the command left running was ended";
    }
    for (pid_t left : processes_marked(marker)) ::kill(left, SIGKILL);
  }
}

TEST_F(ShellTool, TimeOutIsWrittenAsGiven) {
  EXPECT_EQ(tool_result("local_shell_exec", {{"command", "sleep 5"}, {"timeout", 0.5}}),
            Json({{"error", "Command timed out after 0.5s"}}));
}

TEST_F(ShellTool, BothPipesAreReadWhileTheChildWrites) {
  // A megabyte on standard error first: reading standard output alone would stall the child.
  const Json result =
      tool_result("local_shell_exec",
                  {{"command", "head -c 1048576 /dev/zero | tr '\\0' e >&2; head -c 1048576 /dev/zero | tr '\\0' o"},
                   {"timeout", 60}});
  ASSERT_TRUE(result.contains("stderr")) << result.dump();
  EXPECT_EQ(result["stderr"].get<std::string>(), std::string(1048576, 'e'));
  EXPECT_EQ(result["stdout"].get<std::string>(), std::string(1048576, 'o'));
}

TEST_F(ShellTool, OutputBeyondTheLimitKeepsItsStartAndSaysItWasCut) {
  const size_t limit = 8u << 20;
  const std::string note = "\n[output cut: more than 8 MiB]";
  // "中文\n" is 7 bytes: the limit falls inside a character, which is left out whole.
  const std::string command = "yes 中文 | head -c 20000000; yes e | head -c 9000000 >&2; true";
  const Json result = tool_result("local_shell_exec", {{"command", command}, {"timeout", 60}});
  ASSERT_TRUE(result.contains("stdout")) << result.dump().substr(0, 200);
  const std::string out = result["stdout"].get<std::string>();
  const std::string err = result["stderr"].get<std::string>();
  ASSERT_GT(out.size(), note.size());
  EXPECT_EQ(out.substr(0, 7), "中文\n");
  EXPECT_EQ(out.substr(out.size() - note.size()), note);
  EXPECT_EQ(out.size() - note.size(), limit - limit % 7 + 3);  // whole lines, then one "中"
  EXPECT_EQ(err.size(), limit + note.size());
  EXPECT_EQ(err.substr(0, 4), "e\ne\n");
  // The shell went on after the cut streams; only what it wrote after the limit is lost.
  EXPECT_EQ(result["returncode"], 0);
}

TEST_F(ShellTool, ChildHoldsOnlyTheThreeStandardDescriptors) {
  // Opened without close-on-exec, like a socket the server accepted.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  const std::string probe = "for fd in 0 1 2 " + std::to_string(leaked) +
                            "; do test -e /proc/$$/fd/$fd && echo open $fd || echo closed $fd; done";
  const Json result = tool_result("local_shell_exec", {{"command", probe}});
  ::close(leaked);
  const std::string n = std::to_string(leaked);
  EXPECT_EQ(result,
            Json({{"stdout", "open 0\nopen 1\nopen 2\nclosed " + n + "\n"}, {"stderr", ""}, {"returncode", 0}}));
}

TEST_F(ShellTool, CommandThatIsNotTextIsAFailureOfTheCall) {
  const Json envelope = run_tool("local_shell_exec", {{"command", 42}});
  EXPECT_EQ(envelope["success"], false);
  EXPECT_TRUE(envelope.contains("traceback"));
}

}  // namespace
}  // namespace ovrana
