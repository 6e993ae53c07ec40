#pragma once
// Captures this process's standard output (file descriptor 1) line by line while
// still echoing it, so a test can wait for a log line as it is written.
#include "line_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace ovrana::testing {

class StdoutCapture : public LineLog {
 public:
  StdoutCapture() {
    std::fflush(stdout);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
    start(fds[0], saved_);
  }
  // Waits until every line written so far has been read: a mark written now comes after them all.
  bool caught_up(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const std::string mark = "[stdout-capture] mark " + std::to_string(++marks_);
    std::printf("%s\n", mark.c_str());
    std::fflush(stdout);
    return !wait_for_line(mark, limit).empty();
  }

  ~StdoutCapture() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);  // closes the pipe's last write end: the reader sees its end
    join();
    ::close(saved_);
  }

 private:
  int saved_ = -1;
  int marks_ = 0;
};

}  // namespace ovrana::testing
