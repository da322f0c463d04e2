// Process control of the installation.
//
// start_detached goes through a short-lived intermediate child, so that the
// started program belongs to init once the intermediate has ended and the
// caller never has to reap it.  run_shell waits on a pidfd with a deadline,
// so a command that hangs cannot block its caller beyond the limit.
// runs_program compares the resolved /proc/PID/exe with the resolved
// program path: a process id read from a table is acted on only when it is
// the program the caller expects.
//
// Invariants:
//   1. Nothing but the standard descriptors passes to a started process;
//      its stdin is /dev/null; it runs in a session of its own.
//   2. A program is named by an absolute path, never found through PATH.
#include "platform/proc/procctl.h"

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
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace zyn::proc {
namespace {

std::vector<char*> pointers(std::vector<std::string>& v) {
  std::vector<char*> p;
  p.reserve(v.size() + 1);
  for (auto& s : v) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Spawn attributes: default signals, nothing blocked, stdin from
// /dev/null, a session of its own.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t fa;
  bool ok = false;
  SpawnSetup() {
    if (posix_spawnattr_init(&attr) != 0) return;
    if (posix_spawn_file_actions_init(&fa) != 0) {
      posix_spawnattr_destroy(&attr);
      return;
    }
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    const short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID;
    ok = posix_spawnattr_setflags(&attr, flags) == 0 && posix_spawnattr_setsigmask(&attr, &none) == 0 &&
         posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
         posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0) == 0;
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

struct StartResult {
  int err;
  pid_t pid;
};

void close_extra_descriptors() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
    for (int fd = 3; fd < 4096; ++fd) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

int wait_status(pid_t pid, int* status) {
  pid_t w;
  do w = ::waitpid(pid, status, 0);
  while (w < 0 && errno == EINTR);
  return w < 0 ? errno : 0;
}

int status_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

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

std::string resolved(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return {};
  return buf;
}

}  // namespace

int start_detached(const std::vector<std::string>& args, pid_t* pid) {
  if (args.empty() || args[0].empty() || args[0][0] != '/') return EINVAL;
  std::vector<std::string> av = args;
  auto argv = pointers(av);
  SpawnSetup setup;
  if (!setup.ok) return ENOMEM;
  int pfd[2];
  if (::pipe2(pfd, O_CLOEXEC) != 0) return errno;
  std::fflush(nullptr);
  const pid_t mid = ::fork();
  if (mid < 0) {
    const int err = errno;
    ::close(pfd[0]);
    ::close(pfd[1]);
    return err;
  }
  if (mid == 0) {
    // Intermediate: only calls that are safe after fork.
    close_extra_descriptors();
    StartResult r{0, -1};
    r.err = posix_spawn(&r.pid, argv[0], &setup.fa, &setup.attr, argv.data(), environ);
    ssize_t w;
    do w = ::write(pfd[1], &r, sizeof r);
    while (w < 0 && errno == EINTR);
    ::_exit(0);
  }
  ::close(pfd[1]);
  int status = 0;
  (void)wait_status(mid, &status);  // the intermediate ends at once
  StartResult r{ECHILD, -1};
  ssize_t got;
  do got = ::read(pfd[0], &r, sizeof r);
  while (got < 0 && errno == EINTR);
  ::close(pfd[0]);
  if (got != static_cast<ssize_t>(sizeof r)) return ECHILD;
  if (r.err != 0) return r.err;
  if (pid != nullptr) *pid = r.pid;
  return 0;
}

int run_shell(const std::string& command, int limit_seconds, int* exit_code, bool* timed_out) {
  std::vector<std::string> av{"/bin/sh", "-c", command};
  auto argv = pointers(av);
  SpawnSetup setup;
  if (!setup.ok) return ENOMEM;
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, "/bin/sh", &setup.fa, &setup.attr, argv.data(), environ);
  if (rc != 0) return rc;
  bool late = false;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    if (!ended_within(pidfd, static_cast<long>(limit_seconds) * 1000)) {
      late = true;
      (void)::kill(-pid, SIGTERM);  // the command's whole process group
      if (!ended_within(pidfd, 5000)) (void)::kill(-pid, SIGKILL);
    }
    ::close(pidfd);
  }
  int status = 0;
  const int werr = wait_status(pid, &status);
  if (werr != 0) return werr;
  if (exit_code != nullptr) *exit_code = status_code(status);
  if (timed_out != nullptr) *timed_out = late;
  return 0;
}

bool runs_program(pid_t pid, const std::string& program) {
  if (pid <= 0 || program.empty()) return false;
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  const std::string exe = resolved("/proc/" + std::to_string(pid) + "/exe");
  const std::string want = resolved(program);
  return !exe.empty() && exe == want;
}

int terminate(pid_t pid) { return pid > 0 && ::kill(pid, SIGTERM) == 0 ? 0 : (pid > 0 ? errno : EINVAL); }

int kill_now(pid_t pid) { return pid > 0 && ::kill(pid, SIGKILL) == 0 ? 0 : (pid > 0 ? errno : EINVAL); }

}  // namespace zyn::proc
