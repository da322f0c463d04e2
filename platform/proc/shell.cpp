// A program or a shell command with a time limit.
//
// The command runs in a session of its own, so that at the limit its whole
// process group (the shell and what it started) can be ended.  The wait is
// a poll on a pidfd with a deadline: a command that hangs cannot keep its
// caller beyond the limit plus the grace of SIGTERM.
#include "platform/proc/shell.h"

#include "platform/proc/proc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <vector>

extern char** environ;

namespace zyn::proc {
namespace {

// Waits for the child behind pidfd up to ms milliseconds: true when it
// ended.
bool ended_within(int pidfd, long ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{pidfd, POLLIN, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(left > INT_MAX ? INT_MAX : left));
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
  }
}

}  // namespace

int run_program(const std::string& program, const std::vector<std::string>& args, int limit_seconds, int* exit_code,
                bool* timed_out) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  SpawnSetup setup(true);
  bool ok = setup.ok();
  // Descriptors of the caller above the standard ones are not passed on.
  for (int fd = 3; ok && fd < 1024; ++fd)
    if (::fcntl(fd, F_GETFD) >= 0) ok = posix_spawn_file_actions_addclose(setup.actions(), fd) == 0;
  pid_t pid = -1;
  const int rc = ok ? posix_spawn(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(), environ) : ENOMEM;
  if (rc != 0) return rc;

  bool late = false;
  const int pidfd = limit_seconds > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
  if (pidfd >= 0) {
    if (!ended_within(pidfd, static_cast<long>(limit_seconds) * 1000)) {
      late = true;
      (void)::kill(-pid, SIGTERM);  // the program's whole process group
      if (!ended_within(pidfd, 5000)) (void)::kill(-pid, SIGKILL);
    }
    ::close(pidfd);
  }
  int status = 0;
  pid_t w;
  do w = ::waitpid(pid, &status, 0);
  while (w < 0 && errno == EINTR);
  if (w < 0) return errno;
  if (exit_code != nullptr)
    *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (timed_out != nullptr) *timed_out = late;
  return 0;
}

int run_shell(const std::string& command, int limit_seconds, int* exit_code, bool* timed_out) {
  return run_program("/bin/sh", {"-c", command}, limit_seconds, exit_code, timed_out);
}

}  // namespace zyn::proc
