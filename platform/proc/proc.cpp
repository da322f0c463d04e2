// Processes: detached start, and a pidfd-based handle on another process.
//
// spawn_detached starts the program through a short-lived intermediate child
// that runs posix_spawn and exits at once, so the program is adopted by the
// system and the caller never has to reap it.  The intermediate marks every
// descriptor above 2 close-on-exec first, so the program inherits nothing
// but its standard descriptors; the spawn result travels back through a
// close-on-exec pipe.
//
// A Process holds a pidfd.  While it is open and the process has not ended,
// the id cannot name another process, so what /proc says about the id is
// about this process as long as running() still holds afterwards; signals
// go through the pidfd and can never reach a newer process with a recycled
// id.
//
// Uses: POSIX spawn, pidfd_open and pidfd_send_signal, /proc.
#include "platform/proc/proc.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace zyn::proc {

namespace {

int fail(int* sys, int err) {
  if (sys != nullptr) *sys = err;
  return kProcFailed;
}

struct StartResult {
  int err;
  pid_t pid;
};

// Seconds since 1970 at which the system booted (btime of /proc/stat).
bool boot_time(int64_t* seconds) {
  std::ifstream in("/proc/stat");
  std::string word;
  while (in >> word) {
    if (word == "btime") return static_cast<bool>(in >> *seconds);
  }
  return false;
}

}  // namespace

SpawnSetup::SpawnSetup(bool new_session) {
  attr_init_ = posix_spawnattr_init(&attr_) == 0;
  fa_init_ = posix_spawn_file_actions_init(&fa_) == 0;
  if (!attr_init_ || !fa_init_) return;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (new_session) flags |= POSIX_SPAWN_SETSID;
  ok_ = posix_spawnattr_setflags(&attr_, flags) == 0 && posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
        posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
        posix_spawn_file_actions_addopen(&fa_, 0, "/dev/null", O_RDONLY, 0) == 0;
}

SpawnSetup::~SpawnSetup() {
  if (fa_init_) posix_spawn_file_actions_destroy(&fa_);
  if (attr_init_) posix_spawnattr_destroy(&attr_);
}

int spawn_detached(const std::string& program, const std::vector<std::string>& args, pid_t* pid) {
  return spawn_detached(program, args, nullptr, pid);
}

int spawn_detached(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>* env, pid_t* pid) {
  return spawn_detached(program, args, env, -1, pid);
}

int spawn_detached(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>* env, int keep_fd, pid_t* pid) {
  return spawn_detached(program, args, env, keep_fd >= 0 ? std::vector<int>{keep_fd} : std::vector<int>{}, pid);
}

int spawn_detached(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>* env, const std::vector<int>& keep_fds, pid_t* pid) {
  if (program.empty() || program[0] != '/') return EINVAL;
  std::vector<std::string> words;
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_words;
  std::vector<char*> envp;
  if (env != nullptr) {
    env_words = *env;
    for (auto& e : env_words) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  char** const environment = env != nullptr ? envp.data() : environ;

  SpawnSetup setup(true);
  if (!setup.ok()) return ENOMEM;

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
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
      for (int fd = 3; fd < 4096; ++fd) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
    StartResult r{0, -1};
    for (const int fd : keep_fds)
      if (r.err == 0 && fd >= 0 && ::fcntl(fd, F_SETFD, 0) != 0) r.err = errno;
    if (r.err == 0) r.err = posix_spawn(&r.pid, argv[0], setup.actions(), setup.attr(), argv.data(), environment);
    ssize_t w;
    do w = ::write(pfd[1], &r, sizeof r);
    while (w < 0 && errno == EINTR);
    ::_exit(0);
  }
  ::close(pfd[1]);
  int status = 0;
  while (::waitpid(mid, &status, 0) < 0 && errno == EINTR) {
  }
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

Process::~Process() { close(); }

int Process::open(pid_t pid, int* sys) {
  close();
  if (pid <= 0) return kProcGone;
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd < 0) {
    if (errno == ESRCH) return kProcGone;
    return fail(sys, errno);
  }
  pidfd_ = static_cast<int>(fd);
  pid_ = pid;
  return kProcOk;
}

bool Process::running() const {
  if (pidfd_ < 0) return false;
  pollfd p{pidfd_, POLLIN, 0};
  int n;
  do n = ::poll(&p, 1, 0);
  while (n < 0 && errno == EINTR);
  return n == 0;  // readable: it has ended
}

int Process::exe(std::string* path, int* sys) const {
  if (!running()) return kProcGone;
  char buf[PATH_MAX + 1];
  const std::string link = "/proc/" + std::to_string(pid_) + "/exe";
  const ssize_t n = ::readlink(link.c_str(), buf, PATH_MAX);
  if (n < 0) {
    const int err = errno;
    if (!running()) return kProcGone;
    return fail(sys, err);
  }
  std::string p(buf, static_cast<size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (p.size() > kDeleted.size() && p.compare(p.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    p.resize(p.size() - kDeleted.size());
  if (!running()) return kProcGone;
  *path = p;
  return kProcOk;
}

int Process::start_time(int64_t* seconds, int* sys) const {
  if (!running()) return kProcGone;
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return running() ? fail(sys, EIO) : kProcGone;
  // Field 2 is the command in parentheses and may hold blanks: count from
  // the last ')'.  Field 22 is the start time in clock ticks after boot.
  const size_t close_paren = line.rfind(')');
  if (close_paren == std::string::npos) return fail(sys, EIO);
  std::istringstream rest(line.substr(close_paren + 1));
  std::string field;
  unsigned long long ticks = 0;
  for (int i = 3; i <= 22 && rest >> field; ++i)
    if (i == 22) ticks = std::strtoull(field.c_str(), nullptr, 10);
  int64_t boot = 0;
  const long hz = ::sysconf(_SC_CLK_TCK);
  if (ticks == 0 || hz <= 0 || !boot_time(&boot)) return fail(sys, EIO);
  if (!running()) return kProcGone;
  *seconds = boot + static_cast<int64_t>(ticks / static_cast<unsigned long long>(hz));
  return kProcOk;
}

int Process::terminate(int grace_ms, int* sys) {
  if (pidfd_ < 0) return fail(sys, EBADF);
  for (int sig : {SIGTERM, SIGKILL}) {
    if (!running()) return kProcOk;
    if (::syscall(SYS_pidfd_send_signal, pidfd_, sig, nullptr, 0) != 0) {
      if (errno == ESRCH) return kProcOk;
      return fail(sys, errno);
    }
    pollfd p{pidfd_, POLLIN, 0};
    int n;
    do n = ::poll(&p, 1, grace_ms);
    while (n < 0 && errno == EINTR);
    if (n > 0) return kProcOk;
  }
  return fail(sys, ETIMEDOUT);
}

void Process::close() {
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
  pid_ = -1;
}

bool exists(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

std::string real_path(const std::string& path) {
  char buf[PATH_MAX + 1];
  if (::realpath(path.c_str(), buf) == nullptr) return {};
  return buf;
}

}  // namespace zyn::proc
