/*
 * Tells whether the monitor runs and starts or stops it, through one of two MonitorControl back
 * ends picked from the environment. The direct one goes by the named mark: Query tests it, Start
 * spawns the program, and Stop searches /proc for the holder and signals it. Start and Stop return
 * before the change has happened and leave a pidfd behind, by which later Query calls report a
 * changing state until the mark appears or goes. The systemd one keeps no such state and reads
 * each answer from the output of systemctl.
 */
#include "platform/service/monctl.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/named/named.h"
#include "platform/proc/proc.h"

extern char** environ;

namespace zyn::service {
namespace {

constexpr std::size_t kMarkDirChars = 242;
constexpr const char* kMarkProcess = "MONITO";  // "MONITOR" cut to the semaphores' six characters
constexpr int kStartPendingMs = 15000;          // how long a spawned monitor counts as starting

std::string Basename(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An owned descriptor.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// The zero timeout makes this a test without waiting. Poll gives 0 while the process runs; 1 for
// an ended process and -1 for a failed poll both count as not alive.
bool PidfdAlive(int pidfd) {
  struct pollfd p {};
  p.fd = pidfd;
  p.events = POLLIN;
  return ::poll(&p, 1, 0) == 0;  // readable once the process has ended
}

// Whether process pid has the file path open.
bool HasOpen(pid_t pid, const std::string& path) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char target[4096];
    // readlink writes no terminating zero, so one byte is held back for it. The link's text must
    // equal path exactly, so path has to be absolute and free of symbolic links.
    const ssize_t n = ::readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (path == target) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

std::string MarkFile(const std::string& db_dir) {
  return zyn::named::named_run_dir(db_dir) + "/" + zyn::named::named_file_name(MonitorMarkName(db_dir));
}

bool MarkHeld(const std::string& db_dir) { return zyn::named::named_object_exists(db_dir, MonitorMarkName(db_dir)); }

class DirectControl : public MonitorControl {
 public:
  DirectControl(std::string env_file, std::string db_dir, std::string zynmon)
      : env_file_(std::move(env_file)), db_dir_(std::move(db_dir)), zynmon_(std::move(zynmon)) {}
  ~DirectControl() override {
    if (started_ >= 0) ::close(started_);
    if (stopped_ >= 0) ::close(stopped_);
  }

  // Drops the pidfds that have served their purpose, then reports a change while one is left. For
  // example, 3000 ms after a start, with the process alive and the mark not held, the state is
  // kMonitorChanging with a pause of 500 ms; at 15001 ms the pidfd is dropped and the state is
  // kMonitorStopped.
  int Query(MonitorStatus* status) override {
    const bool held = MarkHeld(db_dir_);
    status->wait_ms = 1000;
    if (started_ >= 0 && (held || !PidfdAlive(started_) || Elapsed() > kStartPendingMs)) Forget(&started_);
    // There is no time limit on this side, so a slow shutdown stays kMonitorChanging until the
    // mark is free or the process has ended.
    if (stopped_ >= 0 && (!held || !PidfdAlive(stopped_))) Forget(&stopped_);
    if (started_ >= 0 || stopped_ >= 0) {
      status->state = kMonitorChanging;
      status->wait_ms = 500;
    } else {
      status->state = held ? kMonitorRunning : kMonitorStopped;
    }
    return 0;
  }

  int Start() override {
    if (MarkHeld(db_dir_)) return kSvcAlreadyRunning;
    // Covers the gap between the spawn and the moment the mark is taken, in which a second call
    // would otherwise start a second monitor.
    if (started_ >= 0 && PidfdAlive(started_)) return kSvcAlreadyRunning;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      // Inherited ZYNENV entries are left out so that the one added below stands alone; with two,
      // the child might read the wrong one.
      if (std::strncmp(*e, "ZYNENV=", 7) != 0) env.emplace_back(*e);
    }
    env.push_back("ZYNENV=" + env_file_);
    pid_t pid = -1;
    const int rc = zyn::proc::spawn_detached(zynmon_, {"console"}, &env, &pid);
    if (rc == ENOENT || rc == ENOTDIR) return kSvcPathNotFound;
    if (rc == EACCES || rc == EPERM) return kSvcAccessDenied;
    if (rc != 0) return kSvcNoResponse;
    Forget(&started_);
    started_ = PidfdOpen(pid);  // -1 when it has ended already: the next query tells
    since_ = std::chrono::steady_clock::now();
    return 0;
  }

  int Stop() override {
    if (!MarkHeld(db_dir_)) return kSvcNotActive;
    const pid_t pid = MonitorHolder(db_dir_);
    // The mark is held, but no process could be identified as a zynmon holding it, hence access
    // denied rather than not active.
    if (pid < 0) return kSvcAccessDenied;
    const int pidfd = PidfdOpen(pid);
    if (pidfd < 0) return errno == ESRCH ? kSvcNotActive : kSvcAccessDenied;
    // The pidfd pins the process: checked again now, the signal cannot
    // reach a later process of the same id.
    if (!HasOpen(pid, MarkFile(db_dir_)) ||
        ::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0) != 0) {
      ::close(pidfd);
      return kSvcAccessDenied;
    }
    Forget(&stopped_);
    stopped_ = pidfd;
    return 0;
  }

  int OSMajorVersion() const override { return 5; }

 private:
  static void Forget(int* fd) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  long Elapsed() const {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since_).count());
  }
  std::string env_file_, db_dir_, zynmon_;
  int started_ = -1;  // pidfd of the monitor we started until it holds the mark
  int stopped_ = -1;  // pidfd of the monitor we stopped until it has let go
  std::chrono::steady_clock::time_point since_{};
};

// Runs argv, its standard output into *out (stderr dropped): the exit
// status, or -1 when it cannot be run.
int Capture(const std::vector<std::string>& argv, std::string* out) {
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(pipefd[1]);
  // With the parent's write end closed above, read reports the end of the output once the child's
  // copies are closed; left open, it would keep the loop below waiting for good. From here the
  // guard closes the read end on each return.
  Fd rd(pipefd[0]);
  if (rc != 0) return -1;
  char buf[512];
  ssize_t n = 0;
  while ((n = ::read(rd.fd, buf, sizeof buf)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    out->append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives the value of the last line starting with name=, or an empty text without one. The newline
// in the search keeps a longer name with the same ending from matching; the first line has none in
// front and is compared separately. In "LoadState=loaded\nActiveState=active\n" ActiveState is
// found at 17, its value starts at 29, and the newline at 35 leaves 6 characters, "active".
std::string Property(const std::string& text, const std::string& name) {
  const std::string key = name + "=";
  std::size_t at = text.rfind("\n" + key);
  at = at == std::string::npos ? (text.compare(0, key.size(), key) == 0 ? 0 : std::string::npos) : at + 1;
  if (at == std::string::npos) return "";
  const std::size_t end = text.find('\n', at);
  return text.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
}

class SystemdControl : public MonitorControl {
 public:
  SystemdControl(std::string unit, std::string tool_dir) : unit_(std::move(unit)), tool_dir_(std::move(tool_dir)) {}

  int Query(MonitorStatus* status) override {
    std::string out;
    if (Capture({tool_dir_ + "/systemctl", "show", "--property=LoadState", "--property=ActiveState", unit_}, &out) != 0) {
      return kSvcDoesNotExist;
    }
    // systemctl show can succeed for a unit that does not exist, so the exit status alone does not
    // settle it.
    if (Property(out, "LoadState") != "loaded") return kSvcDoesNotExist;
    const std::string active = Property(out, "ActiveState");
    status->wait_ms = 1000;
    if (active == "active" || active == "reloading") {
      status->state = kMonitorRunning;
    } else if (active == "inactive" || active == "failed") {
      status->state = kMonitorStopped;
    } else {
      status->state = kMonitorChanging;
      status->wait_ms = 500;
    }
    return 0;
  }

  // systemctl's verdict is its own to show (an elevation refused, a unit
  // that fails): the state simply does not change.
  int Start() override { return Control("start"); }
  int Stop() override { return Control("stop"); }
  int OSMajorVersion() const override { return 6; }

 private:
  int Control(const char* verb) {
    // A result of 0 means that the command was launched, not that the unit has changed; a later
    // Query shows that.
    const int rc = RunElevated(tool_dir_ + "/systemctl", {verb, "--no-block", unit_}, tool_dir_);
    return rc == 0 ? 0 : (rc == ENOENT ? kSvcPathNotFound : kSvcAccessDenied);
  }
  std::string unit_;
  std::string tool_dir_;
};

}  // namespace

std::string MonitorMarkName(const std::string& db_dir) {
  // The directory is cut before the characters are replaced. For "C:\db" the text
  // "\sem\C:\db\MONITO" becomes "/sem/Cx/db/MONITO".
  std::string name = "\\sem\\" + db_dir.substr(0, kMarkDirChars) + "\\" + kMarkProcess;
  for (char& c : name) {
    if (c == ':') c = 'x';
    if (c == '\\') c = '/';
  }
  return name;
}

pid_t MonitorHolder(const std::string& db_dir) {
  const std::string file = MarkFile(db_dir);
  DIR* d = ::opendir("/proc");
  if (d == nullptr) return -1;
  pid_t found = -1;
  while (const dirent* e = ::readdir(d)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || pid <= 0) continue;
    if (!HasOpen(static_cast<pid_t>(pid), file)) continue;
    zyn::proc::Process p;
    std::string exe;
    if (p.open(static_cast<pid_t>(pid)) != zyn::proc::kProcOk || p.exe(&exe) != zyn::proc::kProcOk) continue;
    // Having the file open is not proof enough, since another program may open it too; the search
    // then goes on with the next process.
    if (Basename(exe) != "zynmon") continue;
    found = static_cast<pid_t>(pid);
    break;
  }
  ::closedir(d);
  return found;
}

std::unique_ptr<MonitorControl> MakeDirectControl(const std::string& env_file, const std::string& db_dir,
                                                  const std::string& zynmon) {
  return std::make_unique<DirectControl>(env_file, db_dir, zynmon);
}

std::unique_ptr<MonitorControl> MakeSystemdControl(const std::string& unit, const std::string& tool_dir) {
  return std::make_unique<SystemdControl>(unit, tool_dir);
}

int RunElevated(const std::string& program, const std::vector<std::string>& params, const std::string& tool_dir) {
  std::vector<std::string> args;
  std::string path = program;
  if (::geteuid() != 0) {
    path = tool_dir + "/pkexec";
    // pkexec expects the program first and its parameters after it. The errno returned then speaks
    // of starting pkexec, not of the program.
    args.push_back(program);
  }
  args.insert(args.end(), params.begin(), params.end());
  pid_t pid = -1;
  // Not waited for: a detached child, as the consent dialog is.
  return zyn::proc::spawn_detached(path, args, &pid);
}

std::unique_ptr<MonitorControl> MakeMonitorControl(const std::string& env_file, const std::string& db_dir,
                                                   const std::string& zynmon) {
  const char* setting = std::getenv("ZYNMONCTL");
  if (setting != nullptr && std::strcmp(setting, "systemd") == 0) return MakeSystemdControl("zynMonitor.service");
  return MakeDirectControl(env_file, db_dir, zynmon);
}

}  // namespace zyn::service
