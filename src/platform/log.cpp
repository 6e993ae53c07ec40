/*
 * Writes log lines to standard output and escapes outside text before it goes into one. Each line
 * goes out in one write call, and only lines longer than PIPE_BUF take the mutex. Escaping walks
 * the text one ASCII byte or one validated UTF-8 sequence at a time, decodes each sequence to its
 * code point, and percent-encodes the bytes of controls, hidden code points and broken sequences.
 */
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

// Serializes only the lines longer than PIPE_BUF.
std::mutex g_mutex;

// The length of the valid UTF-8 sequence at `at` (1 to 4), or 0.
size_t sequence_length(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  // The bounds reject overlong forms (C0, C1, E0 below A0, F0 below 90), surrogates (ED above 9F)
  // and anything past U+10FFFF (F4 above 8F, F5 and up); for example E2 80 A8 passes with length
  // 3.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid, so only its lead byte gets
  // escaped.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  return length;
}

char32_t code_point(std::string_view sequence) {
  const auto byte = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(sequence[i])); };
  // Only called on sequences sequence_length accepted, so the length is 2, 3 or 4; for example E2
  // 80 A8 gives 0x2028.
  if (sequence.size() == 2) return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
  if (sequence.size() == 3) return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
  return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
}

// C1 controls, line and paragraph separators, and the marks that turn text around.
bool hidden(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

void append_percent(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
}

}  // namespace

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      // Tab, newline and DEL included, so a line feed becomes %0A.
      if (byte < 0x20 || byte == 0x7F) {
        append_percent(out, text.substr(at, 1));
      } else {
        out += text[at];
      }
      ++at;
      continue;
    }
    const size_t length = sequence_length(text, at);
    // Only the bad lead byte is escaped here; any continuation bytes after it are taken on the
    // next turns, where they fail as lead bytes and become %XX too.
    if (length == 0) {
      append_percent(out, text.substr(at, 1));
      ++at;
      continue;
    }
    const std::string_view sequence = text.substr(at, length);
    if (hidden(code_point(sequence))) {
      append_percent(out, sequence);
    } else {
      out.append(sequence);
    }
    at += length;
  }
  return out;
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
