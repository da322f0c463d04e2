// Starting programs and waiting for them without freezing the window: a
// program is started by absolute path with posix_spawn and its end is
// polled through a pidfd while the loop keeps painting.
// User-interface thread only.
#ifndef ZYN_GUI_COMMON_SPAWN_H
#define ZYN_GUI_COMMON_SPAWN_H

#include <fx.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace zyn::gui {

// The period of the wait's polls and repaints.
inline constexpr FXuint kWaitPollMs = 50;

// Starts path with args (args[0] is the program name; empty: path).  The
// child's pid, or -1 with *error set to 700000 plus the Windows error
// number (2 not found, 5 access denied, else the system's errno).
pid_t StartProgram(const std::string& path, const std::vector<std::string>& args, int* error);

// The same with the child's standard output and standard error going into
// a pipe whose read end (close-on-exec) is *out_fd, standard input from
// /dev/null.
pid_t StartProgramWithOutput(const std::string& path, const std::vector<std::string>& args, int* out_fd,
                             int* error);

// Runs app's pending work until the child ends, at least every
// kWaitPollMs, repainting each time; its
// exit code (128 + signal when a signal ended it), or -1 when it is no
// child of ours.
int WaitProgram(FXApp* app, pid_t pid);

// The path of a program beside the running one: <our bin>/name.
std::string ProgramBeside(const std::string& name);

}  // namespace zyn::gui

#endif
