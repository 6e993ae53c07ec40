#include "test_support.h"

#include "loopback_listener.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace ovrana::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string templ = (fs::temp_directory_path() / "ovrana-test-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

int free_port() { return LoopbackListener().port(); }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
}

namespace {

// This process's environment with `changes` applied ("NAME=value" sets, a bare
// "NAME" removes).
std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
  std::vector<std::string> result;
  const auto changed = [&](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('='));
    for (const auto& change : changes)
      if (change.substr(0, change.find('=')) == name) return true;
    return false;
  };
  for (char** entry = environ; *entry; ++entry)
    if (!changed(*entry)) result.emplace_back(*entry);
  for (const auto& change : changes)
    if (change.find('=') != std::string::npos) result.push_back(change);
  return result;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
  // Everything the child needs is made before the fork: a thread of this process
  // may hold the allocator's lock at that moment, and the child would wait for it for ever.
  std::vector<std::string> arg_texts = argv;
  std::vector<std::string> env_texts = environment_with(extra_env);
  const std::vector<char*> args = pointers_to(arg_texts);
  const std::vector<char*> env = pointers_to(env_texts);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The child ends with the test, even when the test crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A group of its own, so that what it starts ends with it (see the destructor).
    ::setpgid(0, 0);
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::execve(args[0], args.data(), env.data());
    ::_exit(127);
  }
  ::setpgid(pid_, 0);
  ::close(fds[1]);
  output_.start(fds[0]);
}

ChildProcess::~ChildProcess() {
  if (!exited_ && pid_ > 0) {
    // The whole group: a process the child started (a bus daemon starts services on
    // demand) would otherwise keep the output pipe open, and the reader would wait
    // for its end for ever. Before the reaping, while the group's number is still ours.
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool ChildProcess::wait_for_line(const std::string& text, int timeout_ms) {
  return !line_containing(text, std::chrono::milliseconds(timeout_ms)).empty();
}

std::string ChildProcess::line_containing(const std::string& text, std::chrono::milliseconds limit, int skip) {
  return output_.wait_for_line(text, limit, skip);
}

namespace {

int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

int ChildProcess::stop(int signal_number) {
  if (exited_) return -1;
  ::kill(pid_, signal_number);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  exited_ = true;
  output_.join();
  return exit_code(status);
}

int ChildProcess::poll_exit() {
  int status = 0;
  if (!exited_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
    exited_ = true;
    exit_status_ = exit_code(status);
  }
  return exit_status_;
}

int ChildProcess::wait_exit(std::chrono::milliseconds limit) {
  if (exited_) return exit_status_;
  const int exit_watch = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (exit_watch >= 0) {
    pollfd watched{.fd = exit_watch, .events = POLLIN, .revents = 0};
    while (::poll(&watched, 1, static_cast<int>(limit.count())) < 0 && errno == EINTR) {
    }
    ::close(exit_watch);
  }
  return poll_exit();
}

std::string ChildProcess::output() const {
  std::string text;
  for (const auto& line : output_.lines()) text += line + "\n";
  return text;
}

fs::path binary(const std::string& name) { return fs::path(OVRANA_BINARY_DIR) / "src" / name; }

}  // namespace ovrana::testing
