#include "platform/process.h"

#include "platform/spawn.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace ovrana::process {

namespace {

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
  int make() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return 0;
  }
};

int wait_status_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

// One read per readiness report, so a blocking descriptor never blocks here;
// closes the descriptor at end of stream, on a read error, or once `limit`
// bytes are in (the child then gets a broken pipe when it writes more). True
// when the limit cut the output.
bool drain(UniqueFd& fd, std::string& sink, size_t limit) {
  std::array<char, 65536> buffer;
  ssize_t n;
  do {
    n = ::read(fd.get(), buffer.data(), buffer.size());
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    fd.reset();
    return false;
  }
  const size_t room = limit - sink.size();
  if (static_cast<size_t>(n) > room) {
    sink.append(buffer.data(), room);
    fd.reset();
    return true;
  }
  sink.append(buffer.data(), static_cast<size_t>(n));
  return false;
}

}  // namespace

CapturedRun run_captured(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                         std::chrono::milliseconds time_limit, size_t max_output_bytes) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + time_limit;
  CapturedRun run;
  Pipe out, err;
  if ((run.error_number = out.make()) || (run.error_number = err.make())) return run;
  spawn::Kept child = spawn::spawn_kept({.argv = argv,
                                         .fds = {spawn::ChildFd::opened(STDIN_FILENO, "/dev/null", O_RDONLY),
                                                 spawn::ChildFd::placed(STDOUT_FILENO, out.write_end.get()),
                                                 spawn::ChildFd::placed(STDERR_FILENO, err.write_end.get())},
                                         .cwd = cwd});
  if ((run.error_number = child.error)) return run;
  out.write_end.reset();
  err.write_end.reset();

  bool exited = false;
  bool cut_short = false;  // time limit passed, or waiting failed
  int status = 0;
  while (out.read_end.valid() || err.read_end.valid() || !exited) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      cut_short = true;
      break;
    }
    std::array<pollfd, 3> watched{{{out.read_end.get(), POLLIN, 0},
                                   {err.read_end.get(), POLLIN, 0},
                                   {exited ? -1 : child.report.get(), POLLIN, 0}}};
    const int ready = ::poll(watched.data(), watched.size(), static_cast<int>(std::min<long long>(left, 1 << 30)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      run.error_number = errno;
      cut_short = true;
      break;
    }
    if (watched[0].revents && drain(out.read_end, run.out, max_output_bytes)) run.out_cut = true;
    if (watched[1].revents && drain(err.read_end, run.err, max_output_bytes)) run.err_cut = true;
    if (watched[2].revents) {
      ssize_t got;
      while ((got = ::read(child.report.get(), &status, sizeof status)) < 0 && errno == EINTR) {
      }
      if (got != sizeof status) {
        // The keeper itself ended: nothing can say how the child did.
        run.error_number = ECHILD;
        cut_short = true;
        break;
      }
      exited = true;
    }
  }
  // At a time-out, whatever the command started ends with it, whichever session or
  // group it moved to; a command that ended by itself may leave a job running on purpose.
  if (!cut_short) {
    const char let_go = 1;
    [[maybe_unused]] const ssize_t told = ::write(child.control.get(), &let_go, 1);
  }
  child.control.reset();
  int keeper_status = 0;
  while (::waitpid(child.keeper, &keeper_status, 0) < 0 && errno == EINTR) {
  }
  if (cut_short) {
    run.outcome = run.error_number ? CapturedRun::Outcome::failed : CapturedRun::Outcome::timed_out;
    run.out.clear();
    run.err.clear();
    return run;
  }
  run.outcome = CapturedRun::Outcome::exited;
  run.exit_code = wait_status_code(status);
  return run;
}

}  // namespace ovrana::process
