// The keeper: a forked child of the test that is the subreaper of what it
// starts.  Requests come over a pipe as one letter and a 32-bit value ('s'
// start starter i, 'w' the end of a pid, 'q' end); each gets a 32-bit
// answer.  Between requests it reaps every child that ended (its own and the
// orphans that came to it) and checks that the test still runs.  At its end
// it kills everything below it, round after round until nothing is left
// (a parent killed first hands its children to the keeper, which finds
// them in the next round).
#include "tests/support/keeper.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "tests/support/child.h"
#include "tests/support/files.h"

namespace zyn::test {

namespace {

constexpr int kStillRunning = -2;
constexpr int kNotOurs = -3;

// Reads n bytes within timeout_ms (each wait), false on end or time-out.
bool read_all(int fd, void* data, size_t n, int timeout_ms) {
  char* p = static_cast<char*>(data);
  while (n > 0) {
    pollfd q{fd, POLLIN, 0};
    const int r = ::poll(&q, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    const ssize_t got = ::read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

volatile std::sig_atomic_t g_signalled = 0;
void on_signal(int) { g_signalled = 1; }

int end_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// The words of a NUL-separated /proc file.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\0', at);
    out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

// Parent and state of pid from /proc/pid/stat ("pid (comm) S ppid ..."; the
// command name may hold blanks and parentheses, so the last ')' ends it).
bool stat_of(pid_t pid, pid_t* ppid, char* state) {
  const std::string text = read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = text.rfind(')');
  if (close == std::string::npos || close + 4 > text.size()) return false;
  *state = text[close + 2];
  *ppid = static_cast<pid_t>(std::atol(text.c_str() + close + 4));
  return true;
}

class KeeperLoop {
 public:
  KeeperLoop(std::vector<std::function<pid_t()>> starters, pid_t owner, int in, int out)
      : starters_(std::move(starters)), owner_(owner), in_(in), out_(out) {}

  int run() {
    (void)::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // A group of its own, so that a signal to the test's group (timeout,
    // a terminal) reaches the keeper only as its owner's end; a signal
    // sent to the keeper itself ends it the same way, after the clean-up.
    (void)::setpgid(0, 0);
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) (void)::sigaction(sig, &sa, nullptr);
    for (;;) {
      reap();
      if (g_signalled != 0 || ::getppid() != owner_) break;  // asked to end, or the test has gone
      pollfd q{in_, POLLIN, 0};
      const int r = ::poll(&q, 1, 50);
      if (r < 0 && errno != EINTR) break;
      if (r <= 0) continue;
      char what = 0;
      int32_t value = 0;
      if (!read_all(in_, &what, 1, 1000) || !read_all(in_, &value, sizeof value, 1000) || what == 'q') break;
      const int32_t answer = handle(what, value);
      if (!write_all(out_, &answer, sizeof answer)) break;
    }
    kill_all();
    return 0;
  }

 private:
  int32_t handle(char what, int32_t value) {
    if (what == 's') {
      if (value < 0 || static_cast<size_t>(value) >= starters_.size()) return -1;
      const pid_t pid = starters_[static_cast<size_t>(value)]();
      if (pid > 0) started_.insert(pid);
      return pid > 0 ? pid : -1;
    }
    if (what == 'w') {
      reap();
      if (const auto it = ended_.find(value); it != ended_.end()) return it->second;
      return started_.count(value) != 0 ? kStillRunning : kNotOurs;
    }
    return -1;
  }

  void reap() {
    int status = 0;
    for (pid_t p; (p = ::waitpid(-1, &status, WNOHANG)) > 0;)
      if (started_.count(p) != 0) ended_[p] = end_code(status);
  }

  void kill_all() {
    for (int round = 0; round < 500; ++round) {
      const std::vector<KeptProcess> left = processes_below(::getpid());
      if (left.empty()) break;
      for (const KeptProcess& p : left) (void)::kill(p.pid, SIGKILL);
      ::usleep(10000);
      reap();
    }
    reap();
  }

  std::vector<std::function<pid_t()>> starters_;
  pid_t owner_;
  int in_, out_;
  std::set<pid_t> started_;
  std::map<pid_t, int> ended_;
};

}  // namespace

std::string KeptProcess::program() const {
  if (argv.empty()) return "";
  const size_t slash = argv[0].rfind('/');
  return slash == std::string::npos ? argv[0] : argv[0].substr(slash + 1);
}

std::vector<KeptProcess> processes_below(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  std::set<pid_t> live;
  if (DIR* d = ::opendir("/proc")) {
    while (const dirent* e = ::readdir(d)) {
      char* end = nullptr;
      const long pid = std::strtol(e->d_name, &end, 10);
      if (end == e->d_name || *end != '\0' || pid <= 0) continue;
      pid_t ppid = 0;
      char state = 0;
      if (!stat_of(static_cast<pid_t>(pid), &ppid, &state)) continue;
      children[ppid].push_back(static_cast<pid_t>(pid));
      if (state != 'Z' && state != 'X') live.insert(static_cast<pid_t>(pid));
    }
    ::closedir(d);
  }
  std::vector<KeptProcess> out;
  std::vector<std::pair<pid_t, pid_t>> todo;  // (pid, its parent)
  for (pid_t c : children[root]) todo.emplace_back(c, root);
  while (!todo.empty()) {
    const auto [pid, ppid] = todo.back();
    todo.pop_back();
    for (pid_t c : children[pid]) todo.emplace_back(c, pid);
    if (live.count(pid) == 0) continue;
    KeptProcess p;
    p.pid = pid;
    p.ppid = ppid;
    const std::string base = "/proc/" + std::to_string(pid);
    p.argv = words_of(read_file(base + "/cmdline"));
    for (const std::string& v : words_of(read_file(base + "/environ")))
      if (v.compare(0, 7, "ZYNENV=") == 0) p.zynenv = v.substr(7);
    out.push_back(std::move(p));
  }
  return out;
}

Keeper::Keeper(std::vector<std::function<pid_t()>> starters) {
  int down[2], up[2];
  if (::pipe2(down, O_CLOEXEC) != 0) return;
  if (::pipe2(up, O_CLOEXEC) != 0) {
    ::close(down[0]);
    ::close(down[1]);
    return;
  }
  const pid_t owner = ::getpid();
  pid_ = spawn([&] {
    ::close(down[1]);
    ::close(up[0]);
    KeeperLoop loop(std::move(starters), owner, down[0], up[1]);
    return loop.run();
  });
  ::close(down[0]);
  ::close(up[1]);
  to_ = down[1];
  from_ = up[0];
}

Keeper::~Keeper() {
  if (to_ >= 0) {
    const char what = 'q';
    const int32_t none = 0;
    (void)(write_all(to_, &what, 1) && write_all(to_, &none, sizeof none));
    ::close(to_);
  }
  if (from_ >= 0) ::close(from_);
  if (pid_ > 0) (void)wait_child(pid_, 30000);
}

int Keeper::ask(char what, int value, int timeout_ms) {
  const int32_t v = value;
  int32_t answer = -1;
  if (to_ < 0 || !write_all(to_, &what, 1) || !write_all(to_, &v, sizeof v) ||
      !read_all(from_, &answer, sizeof answer, timeout_ms))
    return -1;
  return answer;
}

pid_t Keeper::start(size_t i) { return ask('s', static_cast<int>(i), 20000); }

int Keeper::wait(pid_t pid, int timeout_ms) {
  for (int waited = 0;; waited += 20) {
    const int code = ask('w', pid, 5000);
    if (code != kStillRunning) return code < 0 ? -1 : code;
    if (waited >= timeout_ms) return -1;
    ::usleep(20000);
  }
}

std::vector<KeptProcess> Keeper::processes() const { return processes_below(pid_); }

}  // namespace zyn::test
