// Start and wait.  The wait opens a pidfd for the child (pidfd_open) and
// runs the application's loop until a timeout finds it readable, so that
// paints, timers and posted messages go on meanwhile; the exit status is
// then reaped with waitpid.  Without pidfds (old kernels) the timeout asks
// waitpid with WNOHANG instead.
#include "gui/common/spawn.h"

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

// Polls the child from a FOX timeout.
class ChildWatch : public FXObject {
  FXDECLARE(ChildWatch)
 public:
  enum { ID_POLL = 1 };
  ChildWatch() = default;
  ChildWatch(FXApp* app, pid_t pid) : app_(app), pid_(pid) {
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  }
  ~ChildWatch() override {
    if (pidfd_ >= 0) ::close(pidfd_);
  }
  long onPoll(FXObject*, FXSelector, void*) {
    app_->repaint();
    if (Ended()) {
      done_ = 1;
    } else {
      app_->addTimeout(this, ID_POLL, kWaitPollMs);
    }
    return 1;
  }
  bool Ended() {
    if (pidfd_ >= 0) {
      pollfd p{pidfd_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) return false;
      return Reap(0);
    }
    return Reap(WNOHANG);
  }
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
  FXuint done_ = 0;
  int code_ = -1;

 private:
  FXApp* app_ = nullptr;
  pid_t pid_ = -1;
  int pidfd_ = -1;
};

FXDEFMAP(ChildWatch) kChildWatchMap[] = {FXMAPFUNC(SEL_TIMEOUT, ChildWatch::ID_POLL, ChildWatch::onPoll)};
FXIMPLEMENT(ChildWatch, FXObject, kChildWatchMap, ARRAYNUMBER(kChildWatchMap))

}  // namespace

pid_t StartProgram(const std::string& path, const std::vector<std::string>& args, int* error) {
  std::vector<std::string> argv_text = args.empty() ? std::vector<std::string>{path} : args;
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    if (error != nullptr) *error = kGuiSystemBase + windows_error(rc);
    return -1;
  }
  if (error != nullptr) *error = 0;
  return pid;
}

int WaitProgram(FXApp* app, pid_t pid) {
  if (pid <= 0) return -1;
  ChildWatch watch(app, pid);
  if (watch.Ended()) return watch.code_;
  app->addTimeout(&watch, ChildWatch::ID_POLL, kWaitPollMs);
  app->runUntil(watch.done_);
  app->removeTimeout(&watch, ChildWatch::ID_POLL);
  return watch.code_;
}

std::string ProgramBeside(const std::string& name) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return name;
  return (exe.parent_path() / name).string();
}

}  // namespace zyn::gui
