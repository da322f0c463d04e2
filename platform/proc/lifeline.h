// The tie between a supervisor and the programs it starts: a pipe whose
// write end only the supervisor holds (close-on-exec, never written), and
// whose read end each child inherits.  When the supervisor ends in any way,
// SIGKILL included, the kernel closes the write end and every child sees
// the pipe's hang-up at once, so a child can end with its owner instead of
// outliving it.  Signals of the parent's death cannot serve: the programs
// are started detached, through an intermediate process that ends at once.
//
//   owner:  spawn_owned(program, args, nullptr, -1, &pid);
//   child:  const int tie = lifeline_take();   // at its start
//           ... if (lifeline_owner_gone(tie)) end ...
#ifndef ZYN_PLATFORM_PROC_LIFELINE_H
#define ZYN_PLATFORM_PROC_LIFELINE_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace zyn::proc {

// The environment variable that tells a child the number of its end.
inline constexpr const char* kLifelineVar = "ZYN_OWNER_FD";

// The owner's side: the read end a child inherits, made on first use and
// kept for the life of the process; -1 when the pipe cannot be made.
int lifeline_child_end();

// spawn_detached (see proc.h) of a program tied to the caller: it inherits
// the caller's lifeline end as well as keep_fd (-1: none), and its
// environment (env, nullptr: the caller's) names the end in kLifelineVar.
// 0 with *pid, or the errno of the failure.
int spawn_owned(const std::string& program, const std::vector<std::string>& args,
                const std::vector<std::string>* env, int keep_fd, pid_t* pid);

// A pipe end inherited from the starter, named by the environment variable
// var: the number when it is an end of a pipe open with access (O_RDONLY or
// O_WRONLY), made close-on-exec; else -1.  The variable is removed.
int take_inherited_pipe_end(const char* var, int access);

// The child's side: the end named by kLifelineVar when it is the read end
// of a pipe (made close-on-exec, so the child's own children do not hold
// it), else -1 (started by hand: no owner).  The variable is removed.
int lifeline_take();

// True when fd is a lifeline end whose owner has ended; false for -1 and
// while the owner lives.  Does not wait.
bool lifeline_owner_gone(int fd);

}  // namespace zyn::proc

#endif
