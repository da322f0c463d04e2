// A keeper of the programs a whole-system test runs: a forked child of the
// test that starts the programs for it and is their "subreaper", so that
// every process they start below them, also one whose parent was killed,
// stays below the keeper.  The keeper reaps what ends (a killed process
// never stays a zombie that a process check would take for alive), and it
// kills every process below it when the test ends it, closes its request
// pipe, dies (it checks its parent) or signals it (SIGTERM, SIGINT,
// SIGHUP), so that no program outlives the test, even one that crashed or
// was stopped by a time-out.  The keeper and its programs run in a process
// group of their own.
//
//   Keeper keeper({[&] { return a.start("zynmon", {"console"}); }});
//   pid_t mon = keeper.start(0);     // the monitor, started by the keeper
//   for (const KeptProcess& p : keeper.processes()) ...
//
// A Keeper is made and used by one thread.
#ifndef ZYN_TESTS_SUPPORT_KEEPER_H
#define ZYN_TESTS_SUPPORT_KEEPER_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace zyn::test {

// One process below the keeper, as /proc shows it.
struct KeptProcess {
  pid_t pid = 0;
  pid_t ppid = 0;
  std::vector<std::string> argv;  // its command line
  std::string zynenv;             // ZYNENV of its environment ("" when unset or unreadable)
  // The base name of argv[0] ("zynmon", "zyncom" ...).
  std::string program() const;
};

class Keeper {
 public:
  // Forks the keeper; starters are what start(i) runs in it (each returns
  // the pid of the program it started, which must be a child of the
  // process that runs it).
  explicit Keeper(std::vector<std::function<pid_t()>> starters);
  // Kills every process below the keeper and waits (bounded) for its end.
  ~Keeper();
  Keeper(const Keeper&) = delete;
  Keeper& operator=(const Keeper&) = delete;

  // Runs starters[i] in the keeper: the pid it started, -1 when it could
  // not, or the keeper did not answer within 20 seconds.
  pid_t start(size_t i);
  // Waits at most timeout_ms for a child the keeper started to end: its
  // exit code (0 to 255), 128 + signal, -1 on time-out (it runs on) or for
  // a pid that is not the keeper's child.
  int wait(pid_t pid, int timeout_ms);
  // Every live process below the keeper (zombies and the keeper itself
  // left out), read once from /proc.
  std::vector<KeptProcess> processes() const;
  // The keeper's own pid.
  pid_t pid() const { return pid_; }

 private:
  // One request and its answer (an int), -1 without an answer in time.
  int ask(char what, int value, int timeout_ms);

  pid_t pid_ = -1;
  int to_ = -1;    // requests to the keeper
  int from_ = -1;  // answers
};

// Processes below root (live ones, root left out), read once from /proc.
std::vector<KeptProcess> processes_below(pid_t root);

}  // namespace zyn::test

#endif
