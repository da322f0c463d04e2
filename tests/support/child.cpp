// Child processes of the tests: fork with the helper threads held at the
// gate, bounded waits that kill what does not end, and pipes that step
// processes in a fixed order.
#include "tests/support/child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace zyn::test {

// Runs test code in forked children and turns the way each one ended into a single int. spawn is
// the base of fork_child, output_of and PipedChild, while start_program forks by itself to put
// another program in the child's place. Bounded waits for an exit go through wait_child, and a
// failed assertion in a child reaches the parent only as exit code 1. Single bytes over pipes,
// waited for with poll, keep parent and child in step.
std::mutex& fork_gate() {
  static std::mutex gate;
  return gate;
}

pid_t spawn(const std::function<int()>& fn) {
  // Output still buffered here would be copied into the child and written twice.
  std::fflush(nullptr);
  std::unique_lock<std::mutex> gate(fork_gate());
  const pid_t pid = ::fork();
  gate.unlock();
  if (pid == 0) {
    const int rc = fn();
    // _exit skips the stdio flush as well as exit handlers and static destructors, which belong to
    // the parent, so the flush is done by hand.
    std::fflush(nullptr);
    ::_exit(rc);
  }
  return pid;
}

int wait_child(pid_t pid, int timeout_ms) {
  for (int waited = 0;; waited += 10) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // A child killed by SIGKILL (9) gives 137.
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

pid_t fork_child(const std::function<void()>& body) {
  return spawn([&] {
    body();
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
}

pid_t start_program(const std::string& program, std::vector<std::string> argv) {
  return start_program(program, std::move(argv), [] {});
}

pid_t start_program(const std::string& program, std::vector<std::string> argv,
                    const std::function<void()>& prepare) {
  std::vector<char*> words;
  // The pointers lead into argv, this function's own copy, which stays in place until execv has
  // read it.
  for (std::string& w : argv) words.push_back(w.data());
  words.push_back(nullptr);
  // The write end closes on exec (or exit): the read returns then.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  const pid_t owner = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The program ends with the test program, also when that crashes, so
    // that no orphan holds the test's output open.
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before the prctl call sends no signal any more; the changed parent id
    // reveals that case.
    if (::getppid() != owner) ::_exit(127);
    ::close(fds[0]);
    prepare();
    ::execv(program.c_str(), words.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  char c;
  while (pid > 0 && ::read(fds[0], &c, 1) < 0 && errno == EINTR) {
  }
  ::close(fds[0]);
  return pid;
}

std::string output_of(const std::function<int()>& fn, int* code, int timeout_ms) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  const pid_t pid = spawn([&] {
    ::close(fds[0]);
    ::dup2(fds[1], 1);
    return fn();
  });
  ::close(fds[1]);
  std::string text;
  // Reading comes before waiting for the exit: a child that writes more than the pipe holds would
  // otherwise block and run into the time-out.
  for (int c; (c = read_byte(fds[0], timeout_ms)) >= 0;) text += static_cast<char>(c);
  ::close(fds[0]);
  *code = pid > 0 ? wait_child(pid, timeout_ms) : -1;
  return text;
}

std::string self_program() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

void in_child(const std::function<void()>& check, int timeout_ms) {
  const pid_t pid = fork_child(check);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(wait_child(pid, timeout_ms), 0) << "the check in the child process failed";
}

int read_byte(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  int r;
  do r = ::poll(&p, 1, timeout_ms);
  while (r < 0 && errno == EINTR);
  if (r <= 0) return -1;
  unsigned char c;
  if (::read(fd, &c, 1) != 1) return -1;
  return c;
}

Pipe::Pipe() {
  if (::pipe(fd_) != 0) std::abort();
}

Pipe::~Pipe() {
  ::close(fd_[0]);
  ::close(fd_[1]);
}

void Pipe::signal(char c) const { (void)!::write(fd_[1], &c, 1); }

char Pipe::wait(int timeout_ms) const {
  const int c = read_byte(fd_[0], timeout_ms);
  // A zero byte sent by the other side looks the same as a time-out, so steps need a nonzero
  // character.
  return c < 0 ? 0 : static_cast<char>(c);
}

PipedChild::PipedChild(const std::function<int(int in, int out)>& body) {
  int down[2], up[2];
  if (::pipe(down) != 0 || ::pipe(up) != 0) std::abort();
  // Each side closes the ends it does not use, since a reader sees the end of input only once no
  // process holds the write end.
  pid_ = spawn([&] {
    ::close(down[1]);
    ::close(up[0]);
    return body(down[0], up[1]);
  });
  ::close(down[0]);
  ::close(up[1]);
  to_ = down[1];
  from_ = up[0];
}

// The source is left with -1 everywhere, so its destructor neither kills the child nor closes
// pipes that now belong to this object.
PipedChild::PipedChild(PipedChild&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)), to_(std::exchange(o.to_, -1)), from_(std::exchange(o.from_, -1)) {}

PipedChild::~PipedChild() { kill_now(); }

void PipedChild::tell(char c) const { (void)!::write(to_, &c, 1); }

int PipedChild::hear(int timeout_ms) const { return read_byte(from_, timeout_ms); }

int PipedChild::wait(int timeout_ms) {
  // Closed before the wait, so that a child blocked in child_await gets 0 and can finish by
  // itself.
  if (to_ >= 0) ::close(to_);
  to_ = -1;
  if (pid_ < 0) return -1;
  const int rc = wait_child(pid_, timeout_ms);
  // wait_child has already reaped the child; clearing the pid keeps kill_now from signalling a
  // number the system may have reused.
  pid_ = -1;
  kill_now();  // closes what is left
  return rc;
}

void PipedChild::kill_now() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  for (int* fd : {&to_, &from_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

int child_await(int in, int timeout_ms) {
  pollfd p{in, POLLIN, 0};
  // A closed pipe also makes poll return 1; the read then yields no byte and the result is 0,
  // distinct from the -1 of silence.
  if (::poll(&p, 1, timeout_ms) != 1) return -1;
  unsigned char c = 0;
  return ::read(in, &c, 1) == 1 ? c : 0;
}

void child_say(int out, char c) { (void)!::write(out, &c, 1); }

}  // namespace zyn::test
