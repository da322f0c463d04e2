// Child processes of the tests: run a function in a forked child and get its
// exit code, with bounded waits; run a check in a child (the environment,
// parameter and engine state of the core load once per process); a one-way
// pipe to step processes in a fixed order; a child with a pipe each way.
//
// Helper threads of a test (loopback servers) hold fork_gate() while they
// run anything but a blocking wait, and spawn holds it around fork: so no
// thread is inside the allocator when the process forks.
#ifndef ZYN_TESTS_SUPPORT_CHILD_H
#define ZYN_TESTS_SUPPORT_CHILD_H

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zyn::test {

// The gate that helper threads hold while they run, and spawn around fork.
// A plain mutex, because the child must release what its parent's thread
// took.
std::mutex& fork_gate();

// Runs fn in a child process, whose exit code is fn's result; the child's
// pid (or -1 when fork fails).
pid_t spawn(const std::function<int()>& fn);

// Waits at most timeout_ms for the child; kills it on time-out.  The exit
// code, 128 + signal when a signal ended it, -1 on time-out.
int wait_child(pid_t pid, int timeout_ms);

// Forks body in a child that exits 1 when a test assertion failed in it,
// else 0; the child's pid.
pid_t fork_child(const std::function<void()>& body);

// The child's exit code (-1 on a time-out, which also kills it).
inline int wait_for(pid_t pid, int timeout_ms = 60000) { return wait_child(pid, timeout_ms); }

// Starts program with the argument vector argv (argv[0] first) in a child
// process and returns its pid once the child has replaced itself by the
// program, so that a process check sees the program and not a copy of the
// test.  The child exits 127 when the program cannot run.  The program is
// killed when the thread that started it ends (the test program, normally),
// so that none outlives a test that crashed.
pid_t start_program(const std::string& program, std::vector<std::string> argv);
// As start_program; the child runs prepare (set variables, redirect
// descriptors) just before it replaces itself.
pid_t start_program(const std::string& program, std::vector<std::string> argv,
                    const std::function<void()>& prepare);

// Runs fn in a child process whose standard output goes to a pipe: what the
// child wrote there until it ended (a pause of timeout_ms ends the read), and
// in *code the child's exit code as wait_child gives it.
std::string output_of(const std::function<int()>& fn, int* code, int timeout_ms = 5000);

// The path of the running test program (/proc/self/exe), for a test that
// starts itself again in another role; empty when it cannot be read.
std::string self_program();

// Runs check in a fresh child process and expects it to pass; the child
// prints its own failures.
void in_child(const std::function<void()>& check, int timeout_ms = 20000);

// Waits at most timeout_ms for one byte on fd: the byte, or -1.
int read_byte(int fd, int timeout_ms);

// A one-way channel between a test and its children: one side writes a byte
// ("step done"), the other waits for it (bounded).
class Pipe {
 public:
  Pipe();
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void signal(char c = 'x') const;
  // The next byte, or 0 when none came within timeout_ms.
  char wait(int timeout_ms = 20000) const;

 private:
  int fd_[2];
};

// A forked child with a pipe each way: body(in, out) runs in the child and
// its result is the exit code.  The parent tells the child bytes and reads
// the child's; the destructor kills a child still running.
class PipedChild {
 public:
  explicit PipedChild(const std::function<int(int in, int out)>& body);
  ~PipedChild();
  PipedChild(PipedChild&& o) noexcept;
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;

  pid_t pid() const { return pid_; }
  void tell(char c) const;
  // One byte from the child, -1 on time-out or end.
  int hear(int timeout_ms = 10000) const;
  // Closes the child's input and waits (bounded) for its exit code: 128 +
  // signal, -1 when it had to be killed.
  int wait(int timeout_ms = 10000);
  // Kills the child at once (SIGKILL) and reaps it.
  void kill_now();

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

// In the child: the byte the parent told (0 at the end of the input), or -1
// when none came within timeout_ms.
int child_await(int in, int timeout_ms = 10000);
// In the child: tells the parent a byte.
void child_say(int out, char c);

}  // namespace zyn::test

#endif
