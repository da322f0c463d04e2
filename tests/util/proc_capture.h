// Test helpers: a temporary directory per test, capture of what a standard
// descriptor receives, and child processes with bounded waits.
#ifndef ZYN_TESTS_UTIL_PROC_CAPTURE_H
#define ZYN_TESTS_UTIL_PROC_CAPTURE_H

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "util/kox_fileio.h"

namespace zyn::test {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zyn-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Everything written to descriptor fd (1 or 2) between construction and
// text() goes to a temporary file instead.
class CaptureFd {
 public:
  explicit CaptureFd(int fd) : fd_(fd) {
    std::fflush(nullptr);
    std::FILE* tmp = std::tmpfile();
    if (tmp == nullptr) std::abort();
    tmp_ = tmp;
    saved_ = ::dup(fd_);
    ::dup2(::fileno(tmp_), fd_);
  }
  ~CaptureFd() { restore(); }
  CaptureFd(const CaptureFd&) = delete;
  CaptureFd& operator=(const CaptureFd&) = delete;

  std::string text() {
    restore();
    std::string out;
    std::rewind(tmp_);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp_)) > 0) out.append(buf, n);
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(nullptr);
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
  }
  int fd_;
  int saved_ = -1;
  std::FILE* tmp_ = nullptr;
};

// Helper threads of a test (loopback servers) hold this gate while they run
// anything but a blocking wait; spawn holds it around fork.  So no thread is
// inside the allocator when the process forks, and the child never finds one
// of its locks taken by a thread it does not have.  A plain mutex, because
// the child must release what its parent's thread took.
inline std::mutex& fork_gate() {
  static std::mutex gate;
  return gate;
}

// Runs fn in a child process; its result is the child's exit code.
inline pid_t spawn(const std::function<int()>& fn) {
  std::fflush(nullptr);
  std::unique_lock<std::mutex> gate(fork_gate());
  pid_t pid = ::fork();
  gate.unlock();
  if (pid == 0) {
    int rc = fn();
    std::fflush(nullptr);
    ::_exit(rc);
  }
  return pid;
}

// Waits at most timeout_ms for the child; kills it on time-out.  Returns the
// exit code, 128 + signal when it was killed by a signal, -1 on time-out.
inline int wait_child(pid_t pid, int timeout_ms) {
  for (int waited = 0;; waited += 10) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0) return -1;
    if (waited >= timeout_ms) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    ::usleep(10000);
  }
}

// Waits at most timeout_ms for one byte on fd: the byte, or -1.
inline int read_byte(int fd, int timeout_ms) {
  struct pollfd p{fd, POLLIN, 0};
  int r;
  do r = ::poll(&p, 1, timeout_ms);
  while (r < 0 && errno == EINTR);
  if (r <= 0) return -1;
  unsigned char c;
  if (::read(fd, &c, 1) != 1) return -1;
  return c;
}

// In a child: gives up root so that file permissions apply (no-op otherwise).
inline bool drop_root() {
  if (::geteuid() != 0) return true;
  return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

// Whether a child can give up root (false in some containers); tests that
// need denied permissions skip otherwise.
inline bool can_drop_root() {
  if (::geteuid() != 0) return true;
  pid_t pid = spawn([] { return drop_root() ? 0 : 1; });
  return wait_child(pid, 5000) == 0;
}

// Number of open descriptors of this process (to show that nothing leaks).
inline int open_fds() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d) != nullptr) ++n;
    ::closedir(d);
  }
  return n;
}

// Whether another process could take the lock of bytes 0-3 of the file at once.
inline bool lock_free_elsewhere(const std::string& path) {
  pid_t pid = spawn([&] {
    int fd = kox_open(path.c_str(), O_RDWR, 0660);
    if (fd < 0) return 2;
    return kox_lock(fd, KOX_LK_NBLCK, 4) == 0 ? 0 : 1;
  });
  return wait_child(pid, 10000) == 0;
}

}  // namespace zyn::test

#endif
