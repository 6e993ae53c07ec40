#pragma once
// Lines read from a file descriptor on a thread of their own, so a test can wait
// for a log line as it is written (no polling).
#include <errno.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ovrana::testing {

class LineLog {
 public:
  LineLog() = default;
  LineLog(const LineLog&) = delete;
  LineLog& operator=(const LineLog&) = delete;
  ~LineLog() { join(); }

  // Reads `fd` until its end and closes it; each piece is also written to
  // `echo_fd` unless that is -1.
  void start(int fd, int echo_fd = -1) {
    reader_ = std::thread([this, fd, echo_fd] { read_lines(fd, echo_fd); });
  }
  // Waits until the input has ended.
  void join() {
    if (reader_.joinable()) reader_.join();
  }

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
  // The first line (counting from `skip` matches) containing `text`, waiting up to
  // `limit`; empty when none came or the input ended first.
  std::string wait_for_line(const std::string& text, std::chrono::milliseconds limit, int skip = 0) {
    std::unique_lock lock(mutex_);
    std::string found;
    arrived_.wait_for(lock, limit, [&] {
      int seen = 0;
      for (const auto& line : lines_) {
        if (line.find(text) != std::string::npos && seen++ == skip) {
          found = line;
          return true;
        }
      }
      return ended_;
    });
    return found;
  }

 private:
  int count_locked(const std::string& text) const {
    int n = 0;
    for (const auto& line : lines_) n += line.find(text) != std::string::npos;
    return n;
  }

  void read_lines(int fd, int echo_fd) {
    std::string pending;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) != 0) {
      if (got < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (echo_fd >= 0) {
        [[maybe_unused]] const ssize_t echoed = ::write(echo_fd, chunk, static_cast<size_t>(got));
      }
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
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    arrived_.notify_all();
  }

  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> lines_;
  bool ended_ = false;
};

}  // namespace ovrana::testing
