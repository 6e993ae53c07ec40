/*
 * Runs one command line through /bin/sh -c and returns what it printed. shell_exec refuses on a
 * forbidden fragment first, then on the configured shell_whitelist, then on a NUL byte. Only after
 * that does it resolve the working directory and run the command with a time limit and a capture
 * cap for each stream. Failures come back as a one-key error record rather than as a throw, and
 * tool_module registers shell_exec under the handler name the manifest gives.
 */
#include "tools/shell.h"

#include "tools/shell_rules.h"

#include "core/config.h"
#include "platform/process.h"
#include "platform/text_codec.h"
#include "platform/user_dirs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>

namespace ovrana::tools::shell {

namespace fs = std::filesystem;

// The handler value must match the key registered in tool_module, and the default timeout of 30
// matches the one shell_exec applies when the argument is absent.
const Json TOOL_MANIFEST = Json::array({Json{
    {"name", "local_shell_exec"},
    {"handler", "shell_exec"},
    {"description", "在用户本地计算机上执行 shell 命令并返回输出结果（OvranaCode 本地工具）。仅在用户明确授权后使用。"},
    {"parameters",
     {{"type", "object"},
      {"properties",
       {{"command", {{"type", "string"}, {"description", "要执行的命令"}}},
        {"cwd", {{"type", "string"}, {"description", "工作目录（可选，默认为用户主目录）"}}},
        {"timeout", {{"type", "integer"}, {"description", "超时秒数，默认 30"}, {"default", 30}}}}},
      {"required", {"command"}}}},
}});

namespace {

// Per stream; more than a reader of the result could use.
constexpr size_t MAX_OUTPUT_BYTES = 8u << 20;

Json error_record(const std::string& text) { return Json{{"error", text}}; }

// Each prefix in single quotes with backslashes doubled, like "['git ', 'dir']".
std::string format_prefixes(const Json& prefixes) {
  std::string out = "[";
  for (const Json& prefix : prefixes) {
    // A size above one means an entry already follows the opening bracket. For example, the
    // strings "git " and "a\b" and the number 3 give ['git ', 'a\\b', 3].
    if (out.size() > 1) out += ", ";
    if (!prefix.is_string()) {
      out += json_text::compact_ascii(prefix);
      continue;
    }
    out += '\'';
    for (char c : prefix.get_ref<const std::string&>()) {
      if (c == '\\') out += '\\';
      out += c;
    }
    out += '\'';
  }
  return out + "]";
}

// Seconds as given (any JSON number) to a wait; negative waits nothing, and a
// limit beyond a century is a century.
std::chrono::milliseconds time_limit(const Json& timeout) {
  // The upper bound keeps seconds times 1000 within long long. Rounding up turns 2.0001 into 2001
  // ms, and -5 gives 0 ms.
  const double seconds = std::clamp(timeout.get<double>(), 0.0, 100.0 * 365 * 24 * 3600);
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000.0)));
}

// The kept start of a stream that was cut, ending on a whole UTF-8 character,
// and a line that says so.
std::string shown_output(std::string bytes, bool cut) {
  if (!cut) return decode_output(bytes);
  // Only the last four bytes, the longest UTF-8 sequence, are examined. Walking back over
  // continuation bytes to a lead byte drops that lead and everything after it, so a trailing 'a'
  // E4 B8 keeps just 'a'; an ASCII byte ends the walk with nothing removed.
  const size_t tail = bytes.size() > 4 ? bytes.size() - 4 : 0;
  for (size_t i = bytes.size(); i > tail; --i) {
    const auto byte = static_cast<unsigned char>(bytes[i - 1]);
    if ((byte & 0xC0) == 0x80) continue;
    if (byte >= 0xC0) bytes.resize(i - 1);
    break;
  }
  return decode_output(bytes) + "\n[output cut: more than " + std::to_string(MAX_OUTPUT_BYTES >> 20) + " MiB]";
}

std::string system_error_text(int error_number) { return std::generic_category().message(error_number); }

}  // namespace

std::string decode_output(std::string_view bytes) {
  if (bytes.empty()) return {};
  // The first charset that decodes the whole input strictly wins, so valid UTF-8 is never read as
  // GB18030.
  for (const char* charset : {"utf-8", "gb18030", "gbk"}) {
    if (auto text = text_codec::decode_strict(bytes, charset)) return *text;
  }
  return text_codec::decode_replacing(bytes, "utf-8");
}

Json shell_exec(const Json& args) {
  const std::string& command = args.at("command").get_ref<const std::string&>();
  if (const auto fragment = forbidden_fragment(command)) {
    return error_record("Command blocked by security policy: contains '" + std::string(*fragment) + "'");
  }
  const Json whitelist = whitelist_entries(config::config().get("shell_whitelist", Json::array()));
  if (!allowed_by_whitelist(command, whitelist)) {
    return error_record("Command not in whitelist. Allowed prefixes: " + format_prefixes(whitelist));
  }

  const std::string cwd_arg = args.contains("cwd") ? args["cwd"].get<std::string>() : std::string();
  // Refused before anything runs, because an argument or a path cannot carry a NUL byte through to
  // the operating system.
  if (command.find('\0') != std::string::npos || cwd_arg.find('\0') != std::string::npos) {
    return error_record("Command line or cwd contains a NUL character");
  }
  std::error_code ec;
  fs::path cwd = cwd_arg.empty() ? user_dirs::home_dir() : fs::path(cwd_arg);
  // An empty cwd means the home directory, and a relative one is resolved against the process's
  // current directory.
  cwd = fs::absolute(cwd, ec);
  if (ec) return error_record(ec.message());

  const Json timeout = args.contains("timeout") ? args["timeout"] : Json(30);
  const auto run = process::run_captured({"/bin/sh", "-c", command}, cwd, time_limit(timeout), MAX_OUTPUT_BYTES);
  switch (run.outcome) {
    case process::CapturedRun::Outcome::timed_out:
      return error_record("Command timed out after " + json_text::compact_ascii(timeout) + "s");
    case process::CapturedRun::Outcome::failed:
      // The path is added to the system error text only when it is missing or not a directory;
      // passing ec keeps is_directory from throwing.
      if (!fs::is_directory(cwd, ec))
        return error_record(system_error_text(run.error_number) + ": '" + cwd.string() + "'");
      return error_record(system_error_text(run.error_number));
    case process::CapturedRun::Outcome::exited: break;
  }
  return Json{{"stdout", shown_output(run.out, run.out_cut)},
              {"stderr", shown_output(run.err, run.err_cut)},
              {"returncode", run.exit_code}};
}

ToolModule tool_module() {
  return ToolModule{.name = "tools.shell", .load = [] {
                      return LoadedModule{.TOOL_MANIFEST = TOOL_MANIFEST, .handlers = {{"shell_exec", shell_exec}}};
                    }};
}

}  // namespace ovrana::tools::shell
