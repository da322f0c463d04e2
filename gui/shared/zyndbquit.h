// The end of a database program by SIGINT or SIGTERM: the signal ends the
// running dialog loops, and the program opens no further box or window, so
// it returns from its dialog once a running database step has ended (the
// worker is joined, never cut off).  User-interface thread only.
#ifndef ZYN_GUI_SHARED_ZYNDBQUIT_H
#define ZYN_GUI_SHARED_ZYNDBQUIT_H

#include <fx.h>

namespace zyn::gui {

void InstallQuitSignals(FXApp& app);
// Whether one of the two signals came.
bool QuitRequested();

}  // namespace zyn::gui

#endif
