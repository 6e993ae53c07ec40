#include "platform/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace ovrana::log {

namespace {
std::mutex g_mutex;
}

void line(std::string_view text) {
  std::lock_guard lock(g_mutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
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
