/* The monitor's working loop: each cycle runs the top internal command,
   claims due command rows, or sleeps until it is woken.  The monitor's
   thread only. */
#ifndef ZYN_SERVER_MON_MONLOOP_H
#define ZYN_SERVER_MON_MONLOOP_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The working loop: until the end flag is set, polls the named stop
   request (a request leaves with 0), runs interpret_next_command (a
   failure logs UTILITY_FAILED and leaves with 97), and, unless LOGINDB is
   2, brings back a log gateway that has gone.  Returns when the loop
   ends; the exit code is in mon_exit_code. */
void monitor_working_loop(void);

/* interpret_next_command: one cycle.  With an internal command on the
   stack it is dispatched; else, with ZYNMODE "s", exit is pushed ("OK", or
   "FORCED END" when FORCEDEND is set); else up to MAXCMD due commands are
   claimed and pushed as execute; with none, the monitor sleeps.  The
   resources check runs in every cycle.  0, or 99 when a parameter or the
   stack failed. */
ZYN_NODISCARD int interpret_next_command(void);

/* schedule_external_command: housekeeping, then pushes execute for the
   claimed entries from the last to the first, so that they run in list
   order; when housekeeping ended the loop, the claimed entries go back to
   the queue instead.  0, or 99 when a command number cannot be made text. */
ZYN_NODISCARD int schedule_external_command(void);

/* suspend_monitor: wakes the transmitter, then sleeps.  97 when the stop
   event ended the sleep, else 0. */
ZYN_NODISCARD int suspend_monitor(void);

#ifdef __cplusplus
}
#endif
#endif
