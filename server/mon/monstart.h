/* The monitor run from its first step to its last: the start with
   initialize_monitor, the clean-up of what a previous run left on this
   host, the working loop, the end with bounded waits for the children, and
   the exit code.  The monitor's thread only. */
#ifndef ZYN_SERVER_MON_MONSTART_H
#define ZYN_SERVER_MON_MONSTART_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The event-log text of a second monitor of the same database. */
#define MON_ALREADY_ACTIVE "Another Monitor is already active"

/* The result of initialize_monitor when another monitor runs. */
#define MON_INIT_OTHER 6

/* monitor_main (argc, argv): the run (argv[0] is skipped by every scan);
   returns its exit code (MON_EXIT_... of monstate.h). */
int monitor_main(int argc, char **argv);

/* initialize_monitor (flg_disable, argc, argv): takes the unique name
   MONITOR (6 when another monitor has it, "Another Monitor is already
   active" to the event log), creates the stop events, reads the command
   line (first pass), waits (at most mon_child_wait_ms) for a transmitter,
   log gateway and post-processing service of an earlier monitor to end,
   connects to the log gateway unless the log mode is 2,
   reads DISABLE into *flg_disable and, when it is 0, sets FORCEDEND 0,
   pushes start_xmt and runs the second pass; inserts the running-instance
   row.  0, 6, 99, or the code of a failed step. */
ZYN_NODISCARD int initialize_monitor(int16_t *flg_disable, int argc, char **argv);

/* The processes that running-instance rows of this host still name
   (transmitter, senders, receivers, another monitor) are terminated when
   they run one of this installation's programs, and their rows deleted;
   then every command that another process left claimed ("a") goes back to
   "q": with the unique name held no other monitor runs, so such a claim
   is abandoned.  Last, the parents whose children's ends a previous run
   left half done get their ends pushed (rpm_finish_ends).  The number of
   commands given back. */
int mon_take_over(void);

#ifdef __cplusplus
}
#endif
#endif
