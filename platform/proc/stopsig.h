// The stop signals of a program started by hand: SIGINT (Ctrl-C) and
// SIGTERM (kill, systemd).  The handler a program gives only sets a flag;
// it is installed without SA_RESTART, so that a blocking wait returns with
// EINTR and the program looks at its flag.  Process-wide.
#ifndef ZYN_PLATFORM_PROC_STOPSIG_H
#define ZYN_PLATFORM_PROC_STOPSIG_H

#include <signal.h>

namespace zyn::proc {

// Installs handler for SIGINT and SIGTERM.  0, or the errno of the first
// sigaction that failed (the other signal is installed all the same).
int catch_stop_signals(void (*handler)(int));

// The set of the two stop signals, for a wait that lets them through only
// while it waits (ppoll, pselect).
sigset_t stop_signal_set();

}  // namespace zyn::proc

#endif
