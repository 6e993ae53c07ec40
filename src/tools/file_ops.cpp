/*
 * Implements three file tools, read, write and list: TOOL_MANIFEST describes them, and tool_module
 * binds them to handlers by name. Each handler first checks the path against the allowed_dirs
 * setting. It then opens the file relative to a descriptor of the allowed folder through
 * open_beneath, so a path changed after the check cannot reach outside that folder. An EXDEV from
 * that open is reported as the same refusal as a failed check. Failures come back as {"error":
 * text} records.
 */
#include "tools/file_ops.h"

#include "core/config.h"
#include "platform/atomic_file.h"
#include "platform/open_beneath.h"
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

// Each "handler" value must match a key in the handlers map built by tool_module.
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
  // For example, ENOENT with "/x" gives "No such file or directory: /x".
  return error_record(std::generic_category().message(error_number) + ": " + path);
}

// More than a text a reader of the result could use; a bigger file is refused.
constexpr off_t MAX_READ_BYTES = 16 << 20;

// Allowed-folder test, the first step of every handler.
std::optional<allowed_dirs::AllowedPath> allowed_target(const std::string& path) {
  // With the setting absent the empty array is used, so every path is refused.
  return allowed_dirs::allowed_target(path, config::config().get("allowed_dirs", Json::array()));
}

// The checked path opened below its allowed folder, so a link swapped in since the
// check cannot lead out of it; non-blocking, so a FIFO swapped in cannot hold the
// tool. The descriptor or minus the error number.
int open_checked(const allowed_dirs::AllowedPath& allowed, int flags) {
  // O_PATH gives a handle that serves only as the base of the open below.
  UniqueFd folder(::open(allowed.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return -errno;
  // For folder /data and target /data/a/b.txt this is "a/b.txt"; a target equal to the folder
  // gives ".".
  const fs::path relative = allowed.target.lexically_relative(allowed.folder);
  return open_beneath::open(folder.get(), relative, flags | O_NONBLOCK | O_NOCTTY);
}

// The checked path's folder, made as needed one step at a time below the allowed
// folder. The descriptor or minus the error number.
int make_parent_folders(const allowed_dirs::AllowedPath& allowed) {
  // Readable, not O_PATH: the folder is flushed to disk after the file's rename.
  UniqueFd current(::open(allowed.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!current.valid()) return -errno;
  // For target /data/x/y/f.txt the steps are "x" and "y"; a file directly in the folder gives only
  // ".", which is skipped.
  for (const fs::path& step : allowed.target.parent_path().lexically_relative(allowed.folder)) {
    if (step == ".") continue;
    // EEXIST is accepted, so folders that already exist are reused; the mode is reduced by the
    // process umask.
    if (::mkdirat(current.get(), step.c_str(), 0777) != 0 && errno != EEXIST) return -errno;
    // Each step is opened beneath the current folder, so a link planted at that step cannot lead
    // out.
    const int next = open_beneath::open(current.get(), step, O_RDONLY | O_DIRECTORY);
    if (next < 0) return next;
    current.reset(next);
  }
  // Ownership of the last folder's descriptor passes to the caller.
  return current.release();
}

Json refusal(const std::string& path) {
  return error_record("Path not in allowed_dirs: " + path + ". Add it in OvranaCode settings.");
}

std::optional<Json> unknown_encoding(const std::string& encoding) {
  // A known encoding gets a canonical name; only an unknown one yields an error.
  if (text_codec::canonical_name(encoding)) return std::nullopt;
  return error_record("Unknown encoding: " + encoding);
}

// CRLF and a lone CR both become LF: "a\r\nb\rc" gives "a\nb\nc".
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

Json entry_record(int folder_fd, const std::string& name) {
  struct stat st;
  // If the entry cannot be examined, it is listed as a file with a null size.
  const bool known = ::fstatat(folder_fd, name.c_str(), &st, 0) == 0;  // follows links
  const bool is_dir = known && S_ISDIR(st.st_mode);
  // A name that is not valid UTF-8 is decoded with replacement characters, so it can go into a
  // JSON string.
  const std::string shown = text_codec::is_valid_utf8(name) ? name : text_codec::decode_replacing(name, "utf-8");
  Json record{{"name", shown}, {"type", is_dir ? "dir" : "file"}, {"size", nullptr}};
  // Only regular files get a size; folders and other entries keep null.
  if (known && S_ISREG(st.st_mode)) record["size"] = static_cast<long long>(st.st_size);
  return record;
}

}  // namespace

Json file_read(const Json& args) {
  const std::string& path = args.at("path").get_ref<const std::string&>();
  const std::string encoding = args.contains("encoding") ? args["encoding"].get<std::string>() : "utf-8";
  const auto allowed = allowed_target(path);
  if (!allowed) return refusal(path);
  const int opened = open_checked(*allowed, O_RDONLY);
  // ENOTDIR means a component of the path is not a folder, which is also reported as not found.
  if (opened == -ENOENT || opened == -ENOTDIR) return error_record("File not found: " + path);
  if (opened == -EXDEV) return refusal(path);
  if (opened < 0) return system_error(-opened, path);
  UniqueFd file(opened);
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return system_error(errno, path);
  if (!S_ISREG(st.st_mode)) return error_record("Not a file: " + path);
  // The encoding is checked after the open and the type test, so a missing file is reported before
  // an unknown encoding.
  if (auto error = unknown_encoding(encoding)) return *error;
  const std::string too_large = "File larger than " + std::to_string(MAX_READ_BYTES >> 20) + " MiB: " + path;
  if (st.st_size > MAX_READ_BYTES) return error_record(too_large);

  std::string bytes;
  // Sized from fstat; the loop below grows the buffer if the file has grown since.
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t filled = 0;
  while (true) {
    if (filled == bytes.size()) {
      // The file grew since fstat.
      if (bytes.size() >= static_cast<size_t>(MAX_READ_BYTES) + 1) return error_record(too_large);
      // Grows by 64 KiB at a time up to one byte past the limit; once that byte fills, the test
      // above refuses the file.
      bytes.resize(std::min(bytes.size() + 65536, static_cast<size_t>(MAX_READ_BYTES) + 1));
    }
    const ssize_t n = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    // A read cut short by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_error(errno, path);
    // End of file; a file that shrank since fstat simply ends early.
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  bytes.resize(filled);
  const auto text = text_codec::decode_strict(bytes, encoding);
  if (!text) return error_record("Cannot decode " + path + " as " + encoding + ": invalid byte sequence");
  // "size" is the byte count fstat reported before the read.
  return Json{{"content", with_lf_line_ends(*text)}, {"size", static_cast<long long>(st.st_size)}};
}

Json file_write(const Json& args) {
  const std::string& path = args.at("path").get_ref<const std::string&>();
  const std::string& content = args.at("content").get_ref<const std::string&>();
  const std::string encoding = args.contains("encoding") ? args["encoding"].get<std::string>() : "utf-8";
  const auto allowed = allowed_target(path);
  if (!allowed) return refusal(path);
  if (auto error = unknown_encoding(encoding)) return *error;
  // Encoded before anything is touched, so a character the encoding lacks leaves the old content.
  const auto bytes = text_codec::encode_strict(content, encoding);
  if (!bytes) return error_record("Cannot encode the content as " + encoding + ": a character cannot be represented");
  // A target equal to the allowed folder names the folder itself.
  if (allowed->target == allowed->folder) return system_error(EISDIR, path);

  // Missing folders are created before the name is examined, and they stay if a later step fails.
  const int parent = make_parent_folders(*allowed);
  if (parent == -EXDEV) return refusal(path);
  if (parent < 0) return system_error(-parent, path);
  UniqueFd folder(parent);
  const std::string name = allowed->target.filename().string();
  struct stat st;
  // Not following links, so a link, folder or other non-regular entry at the name is refused; a
  // missing entry is fine, since the file will be created.
  if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
    return error_record("Not a file: " + path);
  }
  // A new file beside the old one takes its place whole: a failure half-way leaves the old content.
  if (const Status written = atomic_file::replace_at(folder.get(), name, *bytes, std::nullopt); !written) {
    return system_error(written.code, path);
  }
  // bytes_written counts encoded bytes, not characters.
  return Json{{"success", true}, {"bytes_written", bytes->size()}};
}

Json file_list(const Json& args) {
  const std::string& path = args.at("path").get_ref<const std::string&>();
  const auto allowed = allowed_target(path);
  if (!allowed) return refusal(path);
  const int opened = open_checked(*allowed, O_RDONLY | O_DIRECTORY);
  // A missing path is reported as "Not a directory" too.
  if (opened == -ENOTDIR || opened == -ENOENT) return error_record("Not a directory: " + path);
  if (opened == -EXDEV) return refusal(path);
  if (opened < 0) return system_error(-opened, path);

  // On success the DIR takes over the descriptor, and closedir closes it; on failure it is closed
  // here.
  DIR* folder = ::fdopendir(opened);
  if (!folder) {
    const int error = errno;
    ::close(opened);
    return system_error(error, path);
  }
  std::vector<Json> entries;
  int error = 0;
  while (true) {
    // errno is cleared so that a null from readdir tells the end (errno still 0) apart from a
    // failure.
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (!entry) {
      error = errno;
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Entries are examined relative to the listed folder's own descriptor, not by rebuilding the
    // path.
    entries.push_back(entry_record(::dirfd(folder), name));
  }
  ::closedir(folder);
  if (error) return system_error(error, path);

  // Case-insensitive order, with ties broken by bytes: "b", "B", "a" sort as "a", "B", "b".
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
  // load builds the manifest and the handler map only when called.
  return ToolModule{.name = "tools.file_ops", .load = [] {
                      return LoadedModule{
                          .TOOL_MANIFEST = TOOL_MANIFEST,
                          .handlers = {{"file_read", file_read}, {"file_write", file_write}, {"file_list", file_list}}};
                    }};
}

}  // namespace ovrana::tools::file_ops
