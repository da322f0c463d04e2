// A shell command run with a time limit: the operating-system command of
// an operator; a program run by argument vector and waited for.  Stands in
// for system() with a bound.  One thread at a time.
#ifndef ZYN_PLATFORM_PROC_SHELL_H
#define ZYN_PLATFORM_PROC_SHELL_H

#include <string>
#include <vector>

namespace zyn::proc {

// Runs "/bin/sh -c command" in a session of its own (stdin /dev/null, no
// descriptors beyond the standard ones) and waits at most limit_seconds (0
// or less: without a limit); past the limit its process group gets SIGTERM
// and, 5 seconds later, SIGKILL.  0 with *exit_code (the exit status, 128 +
// signal number when it was killed) and *timed_out; else errno.
int run_shell(const std::string& command, int limit_seconds, int* exit_code, bool* timed_out);
// The same for program (an absolute path) with args (argv[1]...), no shell
// between: 0 with *exit_code and *timed_out, else errno (ENOENT, EACCES of
// the program).
int run_program(const std::string& program, const std::vector<std::string>& args, int limit_seconds, int* exit_code,
                bool* timed_out);

}  // namespace zyn::proc

#endif
