// The scan of the job-start service.
//
// A directory is read whole, then its names are taken in the order it
// listed them.  A job file is claimed before it runs: a claim file
// ".zynjs-claim.<name>" made under a temporary name, write-locked (an open
// file description lock) and linked into place, so that exactly one process
// holds it.  The job's process inherits the locked description, so the
// claim lasts as long as the job runs, even past the end of zynjs; the job
// gets SIGTERM when zynjs ends.  A claim file found unlocked is left from a
// run that ended before it finished its job: that job is given its error
// name with a line that says so, and is never run again.
//
// Invariants:
// 1. A job file is renamed only without replacing (renameat2 NOREPLACE): a
//    generation or error file is never overwritten; a taken name moves on
//    to the next free number.
// 2. A directory writable by others is refused: anyone could put a job
//    into it that would run under the service's account.
// 3. A file changed within the last kFreshSeconds waits for a later scan.
#include "tools/zynjs/jsscan.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/base/eventlog.h"
#include "core/base/hexdump.h"
#include "core/base/lpdiag.h"
#include "core/tables/kt.h"

namespace zyn::jobstart {
namespace {

constexpr const char *kWord = "jobstart";
constexpr const char *kTempPrefix = ".zynjs-new.";
// A generation file name reaches this length: out of range.
constexpr size_t kNameLimit = 260;
constexpr int kMaxNumber = 99999;

std::string join(const std::string &dir, const std::string &name) {
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string dir_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string base_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The extension (after the last '.'), empty without one.
std::string extension_of(const std::string &name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}

bool all_digits(const std::string &text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string numbered(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%.5d", n);
  return buf;
}

bool rename_new(const std::string &from, const std::string &to, int *err) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  *err = errno;
  return false;
}

// Appends text to path (made 0660 when missing).  kOk or kWriteFailed.
int append_to(const std::string &path, const std::string &text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0660);
  if (fd < 0) {
    LPDIAG(kWord, "j", 1, "append_to (): '%s' cannot be opened, errno %d.", path.c_str(), errno);
    return kWriteFailed;
  }
  bool ok = write_all(fd, text.data(), text.size());
  if (::close(fd) != 0) ok = false;
  return ok ? kOk : kWriteFailed;
}

// The job's report: with a generation name into its ".err" file beside it;
// else into the job file, which then moves to its error name, the first
// free of "<stem>.err", "<stem>.00001.err" ...
int write_error_file(const std::string &path, const std::string &text) {
  const std::string name = base_of(path);
  if (all_digits(extension_of(name))) return append_to(path + ".err", text);
  if (const int rc = append_to(path, text); rc != kOk) return rc;
  const std::string dir = dir_of(path), first = error_name(name);
  const std::string stem = first.substr(0, first.size() - 4);
  for (int n = 0; n <= kMaxNumber; ++n) {
    const std::string target = join(dir, n == 0 ? first : stem + "." + numbered(n) + ".err");
    int err = 0;
    if (rename_new(path, target, &err)) {
      LPDIAG(kWord, "j", 3, "write_error_file (): '%s' is now '%s'.", path.c_str(), target.c_str());
      return kOk;
    }
    if (err != EEXIST) {
      LPDIAG(kWord, "j", 1, "write_error_file (): '%s' cannot become '%s', errno %d.", path.c_str(), target.c_str(),
             err);
      return kRenameFailed;
    }
  }
  return kRenameFailed;
}

// The claim of one job file (see the file's comment).
class Claim {
 public:
  enum State { kHeld, kBusy, kStale, kAbsent, kFailed };
  Claim() = default;
  Claim(const Claim &) = delete;
  Claim &operator=(const Claim &) = delete;
  // Drops the lock and leaves the claim file: a claim not released is
  // found unheld by the next scan, and its job is not run again.
  ~Claim() {
    if (fd_ >= 0) close_fd();
  }

  // Takes the claim of the job file path: kHeld (made now), kStale (left by
  // an ended run, now held), kBusy (another process holds it), kAbsent (no
  // claim file and create false), kFailed.
  State take(const std::string &path, bool create) {
    marker_ = join(dir_of(path), std::string(kClaimPrefix) + base_of(path));
    for (int attempt = 0; attempt < 2; ++attempt) {
      fd_ = ::open(marker_.c_str(), O_RDWR | O_CLOEXEC);
      if (fd_ >= 0) {
        if (!lock(fd_) || !same_file()) {
          close_fd();
          return kBusy;
        }
        return kStale;
      }
      if (errno != ENOENT) return kFailed;
      if (!create) return kAbsent;
      std::string tmp = join(dir_of(path), std::string(kTempPrefix) + "XXXXXX");
      const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
      if (fd < 0) return kFailed;
      if (!lock(fd)) {
        ::close(fd);
        (void)::unlink(tmp.c_str());  // our own temporary name
        return kFailed;
      }
      const bool linked = ::link(tmp.c_str(), marker_.c_str()) == 0;
      const int err = errno;
      (void)::unlink(tmp.c_str());  // the claim file keeps the inode
      if (linked) {
        fd_ = fd;
        return kHeld;
      }
      ::close(fd);
      if (err != EEXIST) return kFailed;
    }
    return kBusy;
  }

  int fd() const { return fd_; }

  // Removes the claim file and drops the lock.
  void release() {
    if (fd_ < 0) return;
    (void)::unlink(marker_.c_str());  // gone already when another process cleared a stale claim
    close_fd();
  }

 private:
  static bool lock(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
  }
  // The locked description is still the claim file's (not one just cleared).
  bool same_file() const {
    struct stat a {}, b {};
    return ::fstat(fd_, &a) == 0 && ::stat(marker_.c_str(), &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
  }
  void close_fd() {
    ::close(fd_);
    fd_ = -1;
  }
  std::string marker_;
  int fd_ = -1;
};

// A claim found stale: the job file gets its error name with the line that
// it was interrupted; the claim file goes.
int finish_interrupted(const std::string &path, Claim *claim) {
  int rc = kOk;
  if (::access(path.c_str(), F_OK) == 0) {
    LPDIAG(kWord, "j", 1, "'%s' was interrupted by the end of an earlier run; it is not run again.", path.c_str());
    std::fprintf(stderr, "zynjs: %s was interrupted by the end of an earlier run; it is not run again.\n",
                 path.c_str());
    rc = write_error_file(path, kInterruptedLine);
  }
  if (rc == kOk) claim->release();
  return rc;
}

// Moves path to its first free generation name: kOk with *out, 1 when the
// file is gone (another process took it), or the result code.
int to_generation(const std::string &path, std::string *out) {
  if (path.size() + 6 >= kNameLimit) return kGenerationTooLong;
  for (int n = 1; n <= kMaxNumber; ++n) {
    const std::string target = path + "." + numbered(n);
    int err = 0;
    if (rename_new(path, target, &err)) {
      *out = target;
      return kOk;
    }
    if (err == ENOENT) return 1;
    if (err != EEXIST) {
      LPDIAG(kWord, "j", 1, "to_generation (): '%s' cannot become '%s', errno %d.", path.c_str(), target.c_str(), err);
      return kGenerationRenameFailed;
    }
  }
  return kNoFreeGeneration;
}

// The program file of application: as given with a '/', else beside this
// program, else in PATH; empty when none is executable.
std::string program_of(const std::string &application) {
  if (application.find('/') != std::string::npos) return application;
  if (const std::string self = program_file(); !self.empty()) {
    const std::string beside = join(dir_of(self), application);
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
  const char *path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= dirs.size()) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = join(end > at ? dirs.substr(at, end - at) : ".", application);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

// Keeps the last line of what the child writes on standard error.
struct ErrTail {
  std::string current, last;
  void add(const char *data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (data[i] == '\n') {
        last = current;
        current.clear();
      } else if (current.size() < 512) {
        current += data[i];
      }
    }
  }
  std::string line() const { return current.empty() ? last : current; }
};

// Reads what is there on fd, forwards it to standard error; false at its end.
bool pump(int fd, ErrTail *tail) {
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  tail->add(buf, static_cast<size_t>(n));
  (void)write_all(STDERR_FILENO, buf, static_cast<size_t>(n));  // our own standard error gone: the job goes on
  return true;
}

}  // namespace

bool is_job_name(const std::string &name, const std::string &mask) {
  if (name.starts_with(kClaimPrefix) || name.starts_with(kTempPrefix)) return false;
  if (lp_wildcard_match(name.c_str(), mask.c_str()) != 1) return false;
  if (name.find('.') == std::string::npos) return false;
  const std::string ext = extension_of(name);
  return ext != "err" && !all_digits(ext);
}

std::string error_name(const std::string &name) {
  const size_t dot = name.rfind('.');
  return (dot == std::string::npos ? name : name.substr(0, dot)) + ".err";
}

int LaunchJob(const std::string &application, const std::string &file, StopTest stop, int keep_fd,
              long *exit_code, bool *stopped) {
  *stopped = false;
  *exit_code = 0;
  const std::string program = program_of(application);
  if (program.empty()) {
    *exit_code = ENOENT;
    LPDIAG(kWord, "j", 1, "LaunchJob (): application '%s' not found.", application.c_str());
    return kCreateProcessFailed;
  }
  std::vector<std::string> args{program};
  args.push_back(application.find("zynbat") != std::string::npos ? "/I" + file : file);
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int err_pipe[2], exec_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    *exit_code = errno;
    return kCreateProcessFailed;
  }
  if (::pipe2(exec_pipe, O_CLOEXEC) != 0) {
    *exit_code = errno;
    ::close(err_pipe[0]);
    ::close(err_pipe[1]);
    return kCreateProcessFailed;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child: only async-signal-safe calls until exec.
    (void)::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    (void)::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    if (keep_fd >= 0) (void)::fcntl(keep_fd, F_SETFD, 0);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    (void)::sigaction(SIGINT, &dfl, nullptr);
    (void)::sigaction(SIGTERM, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(argv[0], argv.data());
    const int err = errno;
    (void)!::write(exec_pipe[1], &err, sizeof err);
    ::_exit(127);
  }
  const int fork_err = errno;
  ::close(err_pipe[1]);
  ::close(exec_pipe[1]);
  if (pid < 0) {
    ::close(err_pipe[0]);
    ::close(exec_pipe[0]);
    *exit_code = fork_err;
    return kCreateProcessFailed;
  }
  int exec_err = 0;
  ssize_t got;
  do got = ::read(exec_pipe[0], &exec_err, sizeof exec_err);
  while (got < 0 && errno == EINTR);
  ::close(exec_pipe[0]);
  if (got == static_cast<ssize_t>(sizeof exec_err)) {
    int ignored = 0;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    ::close(err_pipe[0]);
    *exit_code = exec_err;
    LPDIAG(kWord, "j", 1, "LaunchJob (): '%s' cannot be run, errno %d.", program.c_str(), exec_err);
    return kCreateProcessFailed;
  }
  LPDIAG(kWord, "j", 3, "LaunchJob (): '%s' runs '%s' as process %d.", program.c_str(), file.c_str(), (int)pid);
  ErrTail tail;
  int err_fd = err_pipe[0];
  int status = 0;
  bool killed = false;
  auto term_at = std::chrono::steady_clock::time_point{};
  for (;;) {
    if (err_fd >= 0) {
      pollfd p{err_fd, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0 && !pump(err_fd, &tail)) {
        ::close(err_fd);
        err_fd = -1;
      }
    } else {
      ::usleep(100 * 1000);
    }
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) {
      if (err_fd >= 0) ::close(err_fd);
      return kWaitFailed;
    }
    if (!*stopped && stop != nullptr && stop()) {
      *stopped = true;
      term_at = std::chrono::steady_clock::now();
      (void)::kill(pid, SIGTERM);
      LPDIAG(kWord, "j", 3, "LaunchJob (): stop asked, process %d got SIGTERM.", (int)pid);
    } else if (*stopped && !killed &&
               std::chrono::steady_clock::now() - term_at >= std::chrono::seconds(kStopGraceSeconds)) {
      killed = true;
      (void)::kill(pid, SIGKILL);
      LPDIAG(kWord, "j", 1, "LaunchJob (): process %d did not end in %d s, SIGKILL.", (int)pid, kStopGraceSeconds);
    }
  }
  if (err_fd >= 0) {
    // What is left; a process the job started may hold the pipe: no waiting.
    (void)::fcntl(err_fd, F_SETFL, O_NONBLOCK);
    while (pump(err_fd, &tail) && errno != EAGAIN) {
    }
    ::close(err_fd);
  }
  if (WIFSIGNALED(status)) {
    *exit_code = 128 + WTERMSIG(status);
    return kNoExitCode;
  }
  if (!WIFEXITED(status)) return kNoExitCode;
  *exit_code = WEXITSTATUS(status);
  const std::string last = tail.line();
  long full = 0;
  char extra = '\0';
  if (*exit_code == 255 && std::sscanf(last.c_str(), "exit code %ld%c", &full, &extra) == 1) *exit_code = full;
  return kOk;
}

int HandleJobFile(const std::string &application, const std::string &file, bool generation, StopTest stop) {
  std::string path = file;
  if (generation) {
    const int rc = to_generation(file, &path);
    if (rc == 1) return kOk;
    if (rc != kOk) return rc;
  }
  Claim claim;
  switch (claim.take(path, true)) {
    case Claim::kBusy:
      LPDIAG(kWord, "j", 3, "HandleJobFile (): '%s' is run by another process.", path.c_str());
      return kOk;
    case Claim::kStale:
      return finish_interrupted(path, &claim);
    case Claim::kFailed:
    case Claim::kAbsent:
      LPDIAG(kWord, "j", 1, "HandleJobFile (): '%s' cannot be claimed, errno %d.", path.c_str(), errno);
      return kOpenFailed;
    case Claim::kHeld:
      break;
  }
  if (::access(path.c_str(), F_OK) != 0) {  // done by another process meanwhile
    claim.release();
    return kOk;
  }
  long exit_code = 0;
  bool stopped = false;
  const int launched = LaunchJob(application, path, stop, claim.fd(), &exit_code, &stopped);
  LPDIAG(kWord, "j", 3, "HandleJobFile (): '%s' ended: launch %d, exit code %ld.", path.c_str(), launched, exit_code);
  int rc = kOk;
  if (launched == kOk && exit_code == 0 && !stopped) {
    if (!generation && ::unlink(path.c_str()) != 0 && errno != ENOENT) rc = kDeleteFailed;
  } else {
    char line[64];
    std::snprintf(line, sizeof line, "\r\nExit code was %ld.\n", exit_code);
    rc = write_error_file(path, std::string(line) + (stopped ? kStoppedLine : ""));
  }
  // A failed file operation leaves the job file under its name: it is run
  // again at the next scan.
  claim.release();
  return rc;
}

int ScanDirectory(const ConfEntry &entry, int max_jobs, int *jobs, StopTest stop) {
  const bool may_fail = (entry.flags & kFlagMayFail) != 0;
  const std::string &dir = entry.directory;
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    LPDIAG(kWord, "j", 1, "ScanDirectory (): '%s' is no directory.", dir.c_str());
    return may_fail ? kOk : kOpenDirFailed;
  }
  if ((st.st_mode & S_IWOTH) != 0) {
    LPDIAG(kWord, "j", 1, "ScanDirectory (): '%s' is writable by others, refused.", dir.c_str());
    std::fprintf(stderr, "zynjs: the directory %s is writable by others; its files are not run.\n", dir.c_str());
    (void)rpxlog("JOBSTART", "DIR_WRITABLE", 1, dir.c_str(), 0);  // the reason in the log; traced on failure
    return may_fail ? kOk : kOpenDirFailed;
  }
  std::vector<std::string> names;
  if (DIR *d = ::opendir(dir.c_str()); d != nullptr) {
    while (const dirent *e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(d);
  } else {
    LPDIAG(kWord, "j", 1, "ScanDirectory (): '%s' cannot be opened, errno %d.", dir.c_str(), errno);
    return may_fail ? kOk : kOpenDirFailed;
  }
  const std::string mask = entry.mask.empty() ? kDefaultMask : entry.mask;
  const std::string app = entry.application.empty() ? kDefaultApplication : entry.application;
  for (const std::string &name : names) {
    if (stop != nullptr && stop()) return kOk;
    const std::string path = join(dir, name);
    if (name.starts_with(kClaimPrefix)) {
      // A claim whose job is no job file any more (a generation) is looked
      // at here; one of a job file, when that comes by.
      const std::string job = join(dir, name.substr(std::strlen(kClaimPrefix)));
      Claim claim;
      if (claim.take(job, false) == Claim::kStale)
        if (const int rc = finish_interrupted(job, &claim); rc != kOk) return rc;
      continue;
    }
    struct stat fs {};
    if (::lstat(path.c_str(), &fs) != 0 || !S_ISREG(fs.st_mode)) continue;
    if (!is_job_name(name, mask)) {
      LPDIAG(kWord, "j", 5, "ScanDirectory (): '%s' is no job file for '%s'.", name.c_str(), mask.c_str());
      continue;
    }
    const time_t now = std::time(nullptr);
    if (now - fs.st_mtime < kFreshSeconds) {
      LPDIAG(kWord, "j", 3, "ScanDirectory (): '%s': %d (changed at %ld, now %ld).", path.c_str(), kStillWorkedOn,
             static_cast<long>(fs.st_mtime), static_cast<long>(now));
      continue;
    }
    if (max_jobs != -1 && *jobs >= max_jobs) return kMaxJobsReached;
    ++*jobs;
    if (const int rc = HandleJobFile(app, path, (entry.flags & kFlagGeneration) != 0, stop); rc != kOk) return rc;
  }
  return kOk;
}

int GetZynLoad() {
  KTelem head{};
  if (getKTelemList(&head) != 0) return 0;
  int count = 0;
  for (const KTelem *k = &head; k != nullptr; k = k->next) ++count;
  (void)freeKTlist(&head);
  return count;
}

int ScanDirectories(const std::vector<ConfEntry> &entries, int max_load, int max_jobs, StopTest stop) {
  if (max_load != -1) {
    const int load = GetZynLoad();
    if (load >= max_load) {
      LPDIAG(kWord, "j", 3, "ScanDirectories (): don't create new jobs because limit (%d) is reached (current %d).",
             max_load, load);
      return kOk;
    }
  }
  int jobs = 0;
  for (const ConfEntry &e : entries) {
    if (stop != nullptr && stop()) return kOk;
    const int rc = ScanDirectory(e, max_jobs, &jobs, stop);
    if (rc == kMaxJobsReached) return kOk;
    if (rc != kOk) return rc;
  }
  return kOk;
}

}  // namespace zyn::jobstart
