// Start and wait.  The wait opens a pidfd for the child (pidfd_open) and
// runs the application's pending work (events, timers, inputs, paints) at
// least every 50 ms until the pidfd is readable; it sleeps in poll on the
// pidfd and the X connection, so an event or the child's end wakes it at
// once.  FOX's own runUntil is not used: its event wait handles timers and
// inputs without returning, so a condition set by them is seen only at the
// next X event.  The exit status is reaped with waitpid; without pidfds (old
// kernels) waitpid with WNOHANG asks instead.
#include "gui/common/spawn.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "gui/common/errorlist.h"

extern char** environ;

namespace zyn::gui {
namespace {

int windows_error(int err) {
  switch (err) {
    case ENOENT: return 2;
    case EACCES:
    case EPERM: return 5;
    default: return err;
  }
}

// The child's end, through its pidfd when the kernel has them.
class ChildWatch {
 public:
  explicit ChildWatch(pid_t pid) : pid_(pid) { pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
  ~ChildWatch() {
    if (pidfd_ >= 0) ::close(pidfd_);
  }
  ChildWatch(const ChildWatch&) = delete;
  ChildWatch& operator=(const ChildWatch&) = delete;
  int pidfd() const { return pidfd_; }
  // Reaps the child when it has ended; true then, with code() set.
  bool Ended() {
    if (pidfd_ >= 0) {
      pollfd p{pidfd_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) return false;
      return Reap(0);
    }
    return Reap(WNOHANG);
  }
  int code() const { return code_; }

 private:
  bool Reap(int flags) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, flags);
    if (r == 0) return false;
    if (r < 0) {
      code_ = -1;
      return true;
    }
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }
  pid_t pid_;
  int pidfd_ = -1;
  int code_ = -1;
};

}  // namespace

namespace {

pid_t Spawn(const std::string& path, const std::vector<std::string>& args, const posix_spawn_file_actions_t* fa,
            int* error) {
  std::vector<std::string> argv_text = args.empty() ? std::vector<std::string>{path} : args;
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, path.c_str(), fa, nullptr, argv.data(), environ);
  if (rc != 0) {
    if (error != nullptr) *error = kGuiSystemBase + windows_error(rc);
    return -1;
  }
  if (error != nullptr) *error = 0;
  return pid;
}

}  // namespace

pid_t StartProgram(const std::string& path, const std::vector<std::string>& args, int* error) {
  return Spawn(path, args, nullptr, error);
}

pid_t StartProgramWithOutput(const std::string& path, const std::vector<std::string>& args, int* out_fd,
                             int* error) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    if (error != nullptr) *error = kGuiSystemBase + windows_error(errno);
    return -1;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  const pid_t pid = Spawn(path, args, &fa, error);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return -1;
  }
  *out_fd = fds[0];
  return pid;
}

int WaitProgram(FXApp* app, pid_t pid) {
  if (pid <= 0) return -1;
  ChildWatch watch(pid);
  Display* display = static_cast<Display*>(app->getDisplay());
  while (!watch.Ended()) {
    // What is due (events, timers, inputs, chores), then the paints.
    app->runWhileEvents();
    app->repaint();
    app->flush();
    pollfd fds[2];
    nfds_t n = 0;
    if (watch.pidfd() >= 0) fds[n++] = pollfd{watch.pidfd(), POLLIN, 0};
    if (display != nullptr) fds[n++] = pollfd{ConnectionNumber(display), POLLIN, 0};
    (void)::poll(fds, n, static_cast<int>(kWaitPollMs));  // woken early by the child's end or an event
  }
  return watch.code();
}

std::string ProgramBeside(const std::string& name) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return name;
  return (exe.parent_path() / name).string();
}

}  // namespace zyn::gui
