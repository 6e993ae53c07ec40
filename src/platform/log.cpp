#include "platform/log.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace ovrana::log {

namespace {
std::mutex g_mutex;
}

void line(std::string_view text) {
  std::string whole;
  whole.reserve(text.size() + 1);
  whole.append(text).push_back('\n');
  // One write per line: up to PIPE_BUF bytes nothing else cuts into it, on a pipe
  // or a file, so the threads of the event loops do not queue for a lock here.
  std::unique_lock lock(g_mutex, std::defer_lock);
  if (whole.size() > PIPE_BUF) lock.lock();
  // Whatever others left in the standard output's buffer goes first.
  std::fflush(stdout);
  for (size_t done = 0; done < whole.size();) {
    const ssize_t wrote = ::write(STDOUT_FILENO, whole.data() + done, whole.size() - done);
    if (wrote > 0) {
      done += static_cast<size_t>(wrote);
    } else if (wrote == 0 || errno != EINTR) {
      return;
    }
  }
}

void timed_line(std::string_view tag, std::string_view text) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  std::string text_line = "[";
  text_line.append(tag).append(" ").append(stamp).append("] ").append(text);
  line(text_line);
}

const char* flag(bool value) { return value ? "True" : "False"; }

}  // namespace ovrana::log
