#pragma once
// The keeper of one child process: a forked process of ours that starts the
// child and reaps every orphan below it (a child subreaper), so nothing the
// child starts leaves its reach, whether by a new session, a new group or a
// double fork. Runs between fork and exit with system calls only, as a child
// of a threaded process must.
#include <spawn.h>

namespace ovrana::subtree_keeper {

struct Start {
  const posix_spawn_file_actions_t* actions;
  const posix_spawnattr_t* attr;
  char* const* argv;  // argv[0] is the program's absolute path
  // The keeper's ends: `control` is read (its end of file means: finish; a byte
  // means: leave what is still running and exit),
  // `report` gets two ints, posix_spawn's result and then the child's wait status.
  int control;
  int report;
  // The parent's ends, closed at once.
  int parent_control;
  int parent_report;
};

// Starts the child and reports; reaps what ends meanwhile; once `control` ends,
// kills the child's group and every descendant until none is left, then exits.
// Told to let go instead, it exits at once: what is left goes to the system's reaper.
[[noreturn]] void run(const Start& start);

}  // namespace ovrana::subtree_keeper
