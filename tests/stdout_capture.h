#pragma once
// Captures this process's standard output (file descriptor 1) line by line while
// still echoing it, so a test can wait for a log line as it is written.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ovrana::testing {

class StdoutCapture {
 public:
  StdoutCapture() {
    std::fflush(stdout);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
    reader_ = std::thread([this, fd = fds[0]] { read_lines(fd); });
  }
  ~StdoutCapture() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);  // closes the pipe's last write end: the reader sees its end
    reader_.join();
    ::close(saved_);
  }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Lines containing `text` so far.
  int count(const std::string& text) const {
    std::lock_guard lock(mutex_);
    return count_locked(text);
  }
  // Waits until at least `n` lines contain `text`; false when `limit` passed first.
  bool wait_for_count(const std::string& text, int n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return count_locked(text) >= n; });
  }

 private:
  int count_locked(const std::string& text) const {
    int n = 0;
    for (const auto& line : lines_) n += line.find(text) != std::string::npos;
    return n;
  }

  void read_lines(int fd) {
    std::string pending;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) != 0) {
      if (got < 0) {
        if (errno == EINTR) continue;
        break;
      }
      [[maybe_unused]] const ssize_t echoed = ::write(saved_, chunk, static_cast<size_t>(got));
      pending.append(chunk, static_cast<size_t>(got));
      std::size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        {
          std::lock_guard lock(mutex_);
          lines_.push_back(pending.substr(0, end));
        }
        arrived_.notify_all();
        pending.erase(0, end + 1);
      }
    }
    ::close(fd);
  }

  int saved_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> lines_;
};

}  // namespace ovrana::testing
