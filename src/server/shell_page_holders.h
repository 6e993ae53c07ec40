#pragma once
// The two shell page holders the local server serves at /oc/shell and
// /oc/notes-shell. Each is replaced whole: a request sees the old page or the new.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace ovrana::server {

class ShellPage {
 public:
  explicit ShellPage(std::string initial);
  // Trims the text; a blank text leaves the page unchanged.
  void set(std::string_view html);
  std::shared_ptr<const std::string> get() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const std::string> page_;
};

ShellPage& main_shell_page();
ShellPage& notes_shell_page();

}  // namespace ovrana::server
