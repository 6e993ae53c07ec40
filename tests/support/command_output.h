#pragma once
// What a shell command (xdotool, xprop) prints on standard output.
#include <array>
#include <cstdio>
#include <string>

namespace ovrana::testing {

inline std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer{};
  while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  ::pclose(pipe);
  return out;
}

}  // namespace ovrana::testing
