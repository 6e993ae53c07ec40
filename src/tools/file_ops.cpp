#include "tools/file_ops.h"

#include "core/config.h"
#include "platform/text_case.h"
#include "platform/text_codec.h"
#include "platform/unique_fd.h"
#include "tools/allowed_dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace ovrana::tools::file_ops {

namespace fs = std::filesystem;

namespace {

Json string_property(const char* description) { return Json{{"type", "string"}, {"description", description}}; }

const Json kEncodingProperty = Json{{"type", "string"}, {"default", "utf-8"}};

}  // namespace

const Json TOOL_MANIFEST = Json::array({
    Json{{"name", "local_file_read"},
         {"handler", "file_read"},
         {"description", "读取用户本地计算机上指定文件的内容（OvranaCode 本地工具）。"},
         {"parameters",
          {{"type", "object"},
           {"properties", {{"path", string_property("文件绝对路径")}, {"encoding", kEncodingProperty}}},
           {"required", {"path"}}}}},
    Json{{"name", "local_file_write"},
         {"handler", "file_write"},
         {"description", "将内容写入用户本地计算机上的指定文件，会覆盖原有内容（OvranaCode 本地工具）。"},
         {"parameters",
          {{"type", "object"},
           {"properties",
            {{"path", string_property("文件绝对路径")},
             {"content", string_property("写入内容")},
             {"encoding", kEncodingProperty}}},
           {"required", {"path", "content"}}}}},
    Json{{"name", "local_file_list"},
         {"handler", "file_list"},
         {"description", "列出用户本地计算机指定目录下的文件和子目录（OvranaCode 本地工具）。"},
         {"parameters",
          {{"type", "object"}, {"properties", {{"path", string_property("目录绝对路径")}}}, {"required", {"path"}}}}},
});

namespace {

Json error_record(const std::string& text) { return Json{{"error", text}}; }

// "<system text>: <path>", the path as the caller wrote it.
Json system_error(int error_number, const std::string& path) {
  return error_record(std::generic_category().message(error_number) + ": " + path);
}

// Allowed-folder test, the first step of every handler.
std::optional<fs::path> allowed_target(const std::string& path) {
  return allowed_dirs::allowed_target(path, config::config().get("allowed_dirs", Json::array()));
}

Json refusal(const std::string& path) {
  return error_record("Path not in allowed_dirs: " + path + ". Add it in OvranaCode settings.");
}

std::optional<Json> unknown_encoding(const std::string& encoding) {
  if (text_codec::canonical_name(encoding)) return std::nullopt;
  return error_record("Unknown encoding: " + encoding);
}

std::string with_lf_line_ends(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

// Returns an error number, 0 when the whole buffer went out.
int write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

Json entry_record(int folder_fd, const std::string& name) {
  struct stat st;
  const bool known = ::fstatat(folder_fd, name.c_str(), &st, 0) == 0;  // follows links
  const bool is_dir = known && S_ISDIR(st.st_mode);
  const std::string shown = text_codec::is_valid_utf8(name) ? name : text_codec::decode_replacing(name, "utf-8");
  Json record{{"name", shown}, {"type", is_dir ? "dir" : "file"}, {"size", nullptr}};
  if (known && S_ISREG(st.st_mode)) record["size"] = static_cast<long long>(st.st_size);
  return record;
}

}  // namespace

Json file_read(const Json& args) {
  const std::string& path = args.at("path").get_ref<const std::string&>();
  const std::string encoding = args.contains("encoding") ? args["encoding"].get<std::string>() : "utf-8";
  const auto target = allowed_target(path);
  if (!target) return refusal(path);
  struct stat st;
  if (::stat(target->c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return error_record("File not found: " + path);
    return system_error(errno, path);
  }
  if (!S_ISREG(st.st_mode)) return error_record("Not a file: " + path);
  if (auto error = unknown_encoding(encoding)) return *error;

  UniqueFd file(::open(target->c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0 || ::fstat(file.get(), &st) != 0) return system_error(errno, path);
  std::string bytes;
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t filled = 0;
  while (true) {
    if (filled == bytes.size()) bytes.resize(bytes.size() + 65536);  // the file grew since fstat
    const ssize_t n = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_error(errno, path);
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  bytes.resize(filled);
  const auto text = text_codec::decode_strict(bytes, encoding);
  if (!text) return error_record("Cannot decode " + path + " as " + encoding + ": invalid byte sequence");
  return Json{{"content", with_lf_line_ends(*text)}, {"size", static_cast<long long>(st.st_size)}};
}

Json file_write(const Json& args) {
  const std::string& path = args.at("path").get_ref<const std::string&>();
  const std::string& content = args.at("content").get_ref<const std::string&>();
  const std::string encoding = args.contains("encoding") ? args["encoding"].get<std::string>() : "utf-8";
  const auto target = allowed_target(path);
  if (!target) return refusal(path);
  if (auto error = unknown_encoding(encoding)) return *error;
  // Encoded before the file is opened, so a character the encoding lacks leaves the old content.
  const auto bytes = text_codec::encode_strict(content, encoding);
  if (!bytes) return error_record("Cannot encode the content as " + encoding + ": a character cannot be represented");

  std::error_code ec;
  fs::create_directories(target->parent_path(), ec);
  if (ec) return error_record(ec.message() + ": " + target->parent_path().string());
  UniqueFd file(::open(target->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) return system_error(errno, path);
  if (const int error = write_all(file.get(), *bytes)) return system_error(error, path);
  if (file.close() != 0) return system_error(errno, path);
  return Json{{"success", true}, {"bytes_written", bytes->size()}};
}

Json file_list(const Json& args) {
  const std::string& path = args.at("path").get_ref<const std::string&>();
  const auto target = allowed_target(path);
  if (!target) return refusal(path);
  std::error_code ec;
  if (!fs::is_directory(*target, ec)) return error_record("Not a directory: " + path);

  DIR* folder = ::opendir(target->c_str());
  if (!folder) return system_error(errno, path);
  std::vector<Json> entries;
  int error = 0;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (!entry) {
      error = errno;
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back(entry_record(::dirfd(folder), name));
  }
  ::closedir(folder);
  if (error) return system_error(error, path);

  std::sort(entries.begin(), entries.end(), [](const Json& a, const Json& b) {
    const auto& x = a["name"].get_ref<const std::string&>();
    const auto& y = b["name"].get_ref<const std::string&>();
    const int order = text_case::compare_lowered(x, y);
    return order != 0 ? order < 0 : x < y;
  });
  const size_t count = entries.size();
  return Json{{"entries", Json(std::move(entries))}, {"count", count}};
}

ToolModule tool_module() {
  return ToolModule{.name = "tools.file_ops", .load = [] {
                      return LoadedModule{
                          .TOOL_MANIFEST = TOOL_MANIFEST,
                          .handlers = {{"file_read", file_read}, {"file_write", file_write}, {"file_list", file_list}}};
                    }};
}

}  // namespace ovrana::tools::file_ops
