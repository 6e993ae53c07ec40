/*
 * Keeps each served shell page as an immutable string behind a shared pointer. set builds a new
 * trimmed copy and swaps the pointer under the mutex, and get copies the pointer out under it, so
 * a reader keeps its page alive even after a later set. Each page starts as a placeholder, built
 * on first use.
 */
#include "server/shell_page_holders.h"

#include "platform/ascii_text.h"
#include "server/server.h"

namespace ovrana::server {

ShellPage::ShellPage(std::string initial) : page_(std::make_shared<const std::string>(std::move(initial))) {}

void ShellPage::set(std::string_view html) {
  // Trimmed and allocated before the lock is taken, so the mutex guards only the pointer swap.
  auto trimmed = std::make_shared<const std::string>(ascii_text::trim(html));
  if (trimmed->empty()) return;
  std::lock_guard lock(mutex_);
  page_ = std::move(trimmed);
}

std::shared_ptr<const std::string> ShellPage::get() const {
  std::lock_guard lock(mutex_);
  return page_;
}

ShellPage& main_shell_page() {
  static ShellPage page(
      R"(<!doctype html><html><head><meta charset="utf-8"><title>Ovrana Shell</title></head><body>Shell not ready</body></html>)");
  return page;
}

ShellPage& notes_shell_page() {
  static ShellPage page(
      R"(<!doctype html><html><head><meta charset="utf-8"><title>Ovrana Notes Shell</title></head><body>Notes shell not ready</body></html>)");
  return page;
}

void set_shell_html(std::string_view html) { main_shell_page().set(html); }
void set_notes_shell_html(std::string_view html) { notes_shell_page().set(html); }

}  // namespace ovrana::server
