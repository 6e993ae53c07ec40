#include "platform/log.h"

#include <cstdio>
#include <mutex>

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

const char* flag(bool value) { return value ? "True" : "False"; }

}  // namespace ovrana::log
