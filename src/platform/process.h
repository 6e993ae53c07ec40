#pragma once
// Child processes whose output is captured whole, with a time limit that ends
// the child and everything it started.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace ovrana::process {

struct CapturedRun {
  enum class Outcome { exited, timed_out, failed };
  Outcome outcome = Outcome::failed;
  // exited: the exit status, or minus the signal number that ended the child.
  int exit_code = 0;
  // exited: everything the child and its descendants wrote, as bytes.
  std::string out;
  std::string err;
  // exited: the stream reached the output limit; what came after was not read.
  bool out_cut = false;
  bool err_cut = false;
  // failed (to start, or to wait): the system's error number.
  int error_number = 0;
};

// Runs argv[0] (an absolute path) with `argv` in `cwd`, in a process group of
// its own under a keeper (spawn::spawn_kept), standard input from /dev/null,
// standard output and standard error read concurrently until both are closed
// and the child has ended. When `time_limit` passes first, the output is
// dropped. Either way, once the run is over every process the child started
// is killed, whichever group or session it moved to: nothing outlives the run.
// Each stream keeps its first `max_output_bytes`; at that point its pipe is
// closed, so a child that goes on writing ends with a broken pipe. The child
// holds no descriptor of ours beyond its three standard ones.
CapturedRun run_captured(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                         std::chrono::milliseconds time_limit, size_t max_output_bytes);

}  // namespace ovrana::process
