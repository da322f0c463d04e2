// Processes of the installation: starting a program detached from the
// caller (argument vector, no shell), running a shell command with a time
// limit, and terminating a process named by a table row only after its
// identity was checked.  Stand-ins for CreateProcess and TerminateProcess.
// Safe from one thread at a time.
#ifndef ZYN_PLATFORM_PROC_PROCCTL_H
#define ZYN_PLATFORM_PROC_PROCCTL_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace zyn::proc {

// Starts argv[0] (an absolute path) with argv in a session of its own,
// stdin from /dev/null, default signals, and no descriptors beyond the
// standard ones; it is not waited for (an intermediate child makes it a
// child of init).  0 with *pid, else errno (EINVAL for an empty or relative
// program path).
int start_detached(const std::vector<std::string>& argv, pid_t* pid);

// Runs "/bin/sh -c command" in a session of its own (stdin /dev/null) and
// waits at most limit_seconds; past the limit its process group gets
// SIGTERM and, 5 seconds later, SIGKILL.  0 with *exit_code (the exit
// status, 128 + signal number when killed) and *timed_out; else errno.
int run_shell(const std::string& command, int limit_seconds, int* exit_code, bool* timed_out);

// True when pid names a live process whose executable is the file program
// (both resolved through symbolic links).
bool runs_program(pid_t pid, const std::string& program);

// Sends SIGTERM (terminate) or SIGKILL (kill_now).  0, or errno.
int terminate(pid_t pid);
int kill_now(pid_t pid);

}  // namespace zyn::proc

#endif
