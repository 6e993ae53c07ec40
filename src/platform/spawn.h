#pragma once
// Starting a child process in a process group of its own, so one kill reaches
// everything it starts, holding only the descriptors it is handed.
#include "platform/unique_fd.h"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ovrana::spawn {

// One descriptor of the child: `source` (ours) placed at `target`, or, when
// `path` is not empty, that file opened there with `flags` and `mode`.
struct ChildFd {
  int target = -1;
  int source = -1;
  std::string path = {};
  int flags = 0;
  mode_t mode = 0;

  static ChildFd placed(int target, int source) { return {.target = target, .source = source}; }
  static ChildFd opened(int target, std::string path, int flags, mode_t mode = 0) {
    return {.target = target, .path = std::move(path), .flags = flags, .mode = mode};
  }
};

struct Options {
  std::vector<std::string> argv;  // argv[0] is the program's absolute path
  // Every descriptor above the highest target is closed in the child, so it
  // never inherits the parent's sockets or files, close-on-exec or not. Sources
  // must lie above every target.
  std::vector<ChildFd> fds;
  std::filesystem::path cwd = {};  // empty: the parent's
};

struct Spawned {
  pid_t pid = -1;
  // The error number that kept the child from starting, or 0.
  int error = 0;
};

// Starts the child with default signal handling and an empty signal mask,
// whatever the calling thread had.
Spawned spawn_in_own_group(const Options& options);

// A child started as above, but through a keeper process of ours that is the
// child's parent and the reaper of every orphan below it (subtree_keeper.h), so
// nothing the child starts can leave, by a new session or by a double fork.
struct Kept {
  pid_t keeper = -1;
  // Closing it makes the keeper kill the child and every descendant, reap
  // them and exit; a byte written first makes it exit and leave them be. Reap
  // the keeper then.
  UniqueFd control = UniqueFd();
  // Yields the child's wait status (an int) when the child has ended.
  UniqueFd report = UniqueFd();
  // The error number that kept the child (or the keeper) from starting, or 0.
  int error = 0;
};
Kept spawn_kept(const Options& options);

}  // namespace ovrana::spawn
