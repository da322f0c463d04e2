// What the two database programs share around their dialog: the usage
// request of the command line, and the end by SIGINT or SIGTERM (the signal
// ends the running dialog loops, and the program opens no further box or
// window, so it returns from its dialog once a running database step has
// ended: the worker is joined, never cut off).  User-interface thread only.
#ifndef ZYN_GUI_SHARED_ZYNDBPROG_H
#define ZYN_GUI_SHARED_ZYNDBPROG_H

#include <fx.h>

namespace zyn::gui {

// Prints usage and gives 0 for -h, -help or --help anywhere on the command
// line; 2 with the usage on standard error for any other argument (the
// programs take none); -1 to go on.
int CheckCommandLine(int argc, char** argv, const char* program, const char* usage);

void InstallQuitSignals(FXApp& app);
// Whether one of the two signals came.
bool QuitRequested();

}  // namespace zyn::gui

#endif
