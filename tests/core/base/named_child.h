// Test support: runs a role of the current test program in a fresh process
// (fork + exec of /proc/self/exe), so that every child loads its own
// environment file and builds its own per-process names.  The child reads
// from fd 3 (the parent's "go on" bytes; end of file when the parent is done)
// and writes to fd 4.  Every wait is bounded.
//
// A test file names its roles with ZYN_CHILD_ROLES(fn): fn(role) runs in the
// child before any test, and its result is the child's exit code.
#ifndef ZYN_TESTS_CORE_BASE_NAMED_CHILD_H
#define ZYN_TESTS_CORE_BASE_NAMED_CHILD_H

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace zyn::test {

inline constexpr int kChildWaitMs = 10000;
inline constexpr int kChildIn = 3;
inline constexpr int kChildOut = 4;

// The child's side.
inline int child_await() {
  pollfd p{kChildIn, POLLIN, 0};
  if (::poll(&p, 1, kChildWaitMs) != 1) return -1;
  unsigned char c = 0;
  return ::read(kChildIn, &c, 1) == 1 ? c : 0;
}
inline void child_say(char c) { (void)!::write(kChildOut, &c, 1); }
inline const char* child_arg(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

class ExecChild {
 public:
  // Starts the test program as a child with ZYN_ROLE=role and the given
  // environment variables.
  static ExecChild start(const std::string& role,
                         const std::vector<std::pair<std::string, std::string>>& env) {
    int down[2], up[2];
    if (::pipe2(down, O_CLOEXEC) != 0 || ::pipe2(up, O_CLOEXEC) != 0) std::abort();
    ExecChild c;
    c.pid_ = ::fork();
    if (c.pid_ == 0) {
      ::close(down[1]);
      ::close(up[0]);
      // Move both ends out of the way first: dup2 onto the same number would
      // keep close-on-exec.
      int in = ::fcntl(down[0], F_DUPFD_CLOEXEC, 100);
      int out = ::fcntl(up[1], F_DUPFD_CLOEXEC, 100);
      if (in < 0 || out < 0 || ::dup2(in, kChildIn) < 0 || ::dup2(out, kChildOut) < 0) {
        ::_exit(127);
      }
      ::setenv("ZYN_ROLE", role.c_str(), 1);
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      const char* argv[] = {"child", nullptr};
      ::execv("/proc/self/exe", const_cast<char* const*>(argv));
      ::_exit(127);
    }
    ::close(down[0]);
    ::close(up[1]);
    c.to_ = down[1];
    c.from_ = up[0];
    return c;
  }

  ExecChild() = default;
  ExecChild(const ExecChild&) = delete;
  ExecChild& operator=(const ExecChild&) = delete;
  ExecChild(ExecChild&& o) noexcept
      : pid_(std::exchange(o.pid_, -1)), to_(std::exchange(o.to_, -1)),
        from_(std::exchange(o.from_, -1)) {}
  ~ExecChild() { kill_now(); }

  pid_t pid() const { return pid_; }

  // One byte from the child, -1 on time-out or end.
  int read_byte() const {
    pollfd p{from_, POLLIN, 0};
    if (::poll(&p, 1, kChildWaitMs) != 1) return -1;
    unsigned char c = 0;
    return ::read(from_, &c, 1) == 1 ? c : -1;
  }
  void tell(char c) const { (void)!::write(to_, &c, 1); }

  // Closes the child's input and waits (bounded) for the exit: the exit
  // code, 128 + signal, or -1 when it had to be killed.
  int wait() {
    if (pid_ < 0) return -1;
    close_fd(to_);
    int status = 0;
    for (int i = 0; i < kChildWaitMs; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        close_fd(from_);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(1000);
    }
    kill_now();
    return -1;
  }
  void kill_now() {
    if (pid_ >= 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    close_fd(to_);
    close_fd(from_);
  }

 private:
  static void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

// A temporary installation: root, database directory and environment file.
struct TempInstallation {
  zyn::test::TempDir tmp;
  std::string root = tmp.path(), db, envfile;

  explicit TempInstallation(const std::string& tag, bool make_db = true) {
    db = root + "/" + tag;
    if (make_db) std::filesystem::create_directories(db);
    std::filesystem::create_directories(root + "/trace");
    envfile = root + "/zynenv.dat";
    write_env("DB = '" + db + "'\n");
  }
  void write_env(const std::string& extra) const {
    std::ofstream f(envfile);
    f << "* test installation\n"
      << "PATH = '" << root << "'\n"
      << "TRACEDIR = '" << root << "/trace'\n"
      << extra;
  }
  std::vector<std::pair<std::string, std::string>> env(
      std::vector<std::pair<std::string, std::string>> more = {}) const {
    more.emplace_back("ZYNENV", envfile);
    return more;
  }
};

// Runs the role of a child (ZYN_ROLE set) once the test program has started,
// before any test, and ends the process with its result.
class ChildRoleEnvironment : public ::testing::Environment {
 public:
  using RoleFn = int (*)(const std::string& role);
  explicit ChildRoleEnvironment(RoleFn fn) : fn_(fn) {}
  void SetUp() override {
    const char* role = std::getenv("ZYN_ROLE");
    if (role == nullptr) return;
    if (const char* mask = std::getenv("ZYN_UMASK")) {
      ::umask(static_cast<mode_t>(std::strtol(mask, nullptr, 8)));
    }
    int rc = fn_(role);
    std::fflush(nullptr);
    ::_exit(rc);
  }

 private:
  RoleFn fn_;
};

}  // namespace zyn::test

#define ZYN_CHILD_ROLES(fn)                                      \
  static ::testing::Environment* const zyn_child_roles_env_ =   \
      ::testing::AddGlobalTestEnvironment(new ::zyn::test::ChildRoleEnvironment(fn))

#endif
