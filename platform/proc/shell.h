// A shell command run with a time limit: the operating-system command of
// an operator.  Stands in for system() with a bound.  One thread at a time.
#ifndef ZYN_PLATFORM_PROC_SHELL_H
#define ZYN_PLATFORM_PROC_SHELL_H

#include <string>

namespace zyn::proc {

// Runs "/bin/sh -c command" in a session of its own (stdin /dev/null, no
// descriptors beyond the standard ones) and waits at most limit_seconds;
// past the limit its process group gets SIGTERM and, 5 seconds later,
// SIGKILL.  0 with *exit_code (the exit status, 128 + signal number when it
// was killed) and *timed_out; else errno.
int run_shell(const std::string& command, int limit_seconds, int* exit_code, bool* timed_out);

}  // namespace zyn::proc

#endif
