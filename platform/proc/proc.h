// Processes of the installation: start a program detached from the caller,
// and look at or end another process by id without acting on a process that
// merely inherited a recycled id.  Stands in for CreateProcess and
// OpenProcess/TerminateProcess.  Safe across processes; a Process handle is
// used from one thread at a time.
#ifndef ZYN_PLATFORM_PROC_PROC_H
#define ZYN_PLATFORM_PROC_PROC_H

#include <spawn.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zyn::proc {

inline constexpr int kProcOk = 0;
inline constexpr int kProcGone = 3;     // no such process (it ended)
inline constexpr int kProcFailed = -1;  // a system call failed; errno in *sys

// Starts program (an absolute path) with args (argv[1]...) in a session of
// its own, detached: the caller never waits for it, and it is never left as
// the caller's zombie.  It inherits standard output and standard error,
// reads standard input from /dev/null and inherits no other descriptor.
// 0 with *pid, or the errno of the failure (ENOENT, EACCES ... of the
// program itself included).
int spawn_detached(const std::string& program, const std::vector<std::string>& args, pid_t* pid);
// The same with the program's whole environment given as "NAME=value" texts
// (nullptr: the caller's environment).
int spawn_detached(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>* env, pid_t* pid);
// The same, and the program inherits the one descriptor keep_fd (above 2)
// as well, at its number (-1: none), e.g. the write end of a pipe it
// answers through.
int spawn_detached(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>* env, int keep_fd, pid_t* pid);
// The same with several such descriptors.
int spawn_detached(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>* env, const std::vector<int>& keep_fds, pid_t* pid);

// Spawn attributes of the installation's child processes: default signal
// dispositions, no signal blocked, standard input from /dev/null, and
// optionally a session of their own.  ok() is false when they could not be
// set up.
class SpawnSetup {
 public:
  explicit SpawnSetup(bool new_session);
  ~SpawnSetup();
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  bool ok() const { return ok_; }
  posix_spawnattr_t* attr() { return &attr_; }
  posix_spawn_file_actions_t* actions() { return &fa_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t fa_;
  bool attr_init_ = false, fa_init_ = false, ok_ = false;
};

// A reference to one process that stays valid while it runs (a pidfd): what
// it reports is about that process, never about a later one with its id.
class Process {
 public:
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  // kProcOk, kProcGone, or kProcFailed (also EPERM: such a process exists
  // but this user may not look at it).
  int open(pid_t pid, int* sys = nullptr);
  // True while the process has not ended.
  bool running() const;
  // The program it runs (/proc/PID/exe, " (deleted)" dropped): kProcOk,
  // kProcGone, kProcFailed (EACCES for another user's process).
  int exe(std::string* path, int* sys = nullptr) const;
  // When it started, in seconds since 1970: kProcOk, kProcGone, kProcFailed.
  int start_time(int64_t* seconds, int* sys = nullptr) const;
  // SIGTERM, up to grace_ms for it to end, then SIGKILL and up to grace_ms
  // again: kProcOk when it has ended, kProcFailed when it could not be
  // signalled or is still there.
  int terminate(int grace_ms, int* sys = nullptr);
  void close();
  pid_t pid() const { return pid_; }

 private:
  int pidfd_ = -1;
  pid_t pid_ = -1;
};

// True when a process with that id exists (also another user's).
bool exists(pid_t pid);

// path with symbolic links and "." / ".." resolved; empty when it does not
// exist.
std::string real_path(const std::string& path);

}  // namespace zyn::proc

#endif
