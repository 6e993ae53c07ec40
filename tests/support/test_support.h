#pragma once
// Helpers shared by the test programs: temporary folders, free loopback ports,
// child processes of the project's own binaries.
#include "line_log.h"

#include <chrono>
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

// A child process of the test with its standard output (and error) on a pipe.
// `extra_env` holds "NAME=value" to set and "NAME" to remove. Ended by its PID
// when the object goes away.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits until a line contains `text`; false when the time is up or the output
  // ends first.
  bool wait_for_line(const std::string& text, int timeout_ms = 10000);
  // The first line (counting from `skip` matches) containing `text`, waiting up
  // to `limit`; empty when none came.
  std::string line_containing(const std::string& text, std::chrono::milliseconds limit, int skip = 0);
  // Sends the signal and waits for the exit; the exit code, or 128 + signal.
  int stop(int signal_number);
  // The exit code (or 128 + signal) once the process has ended by itself, else -1.
  int poll_exit();
  // The same, waiting up to `limit` for the end.
  int wait_exit(std::chrono::milliseconds limit);
  // The lines written so far, each with its line feed.
  std::string output() const;
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  LineLog output_;
  bool exited_ = false;
  int exit_status_ = -1;
};

// The build tree's binary of that name ("ovranacode", "ovrana-devservice").
std::filesystem::path binary(const std::string& name);

}  // namespace ovrana::testing
