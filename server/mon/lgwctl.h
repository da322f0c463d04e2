/* The monitor's control of the log gateway: start the program zynlgw, set its
   stop event, and tell from its presence event whether it runs.
   Process-wide state (the stop-event handles of stopreq), one thread at a
   time. */
#ifndef ZYN_SERVER_MON_LGWCTL_H
#define ZYN_SERVER_MON_LGWCTL_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results (a base plus the system error where marked "+ errno"). */
#define RPW_CTL_PROCESS 500000   /* + errno: the program cannot be started */
#define RPW_CTL_NAME 510000      /* the presence event's name cannot be built */
#define RPW_CTL_TEST 520000      /* + errno: the presence test failed */
#define RPW_CTL_RUNNING 530000   /* rpwexist: the gateway runs */

/* How often and how far apart the monitor looks for a started gateway. */
#define RPW_CTL_START_POLLS 30
#define RPW_CTL_START_POLL_MS 100

/* rpwstart: opens the gateway's stop event and resets it (before the start,
   so that a stop request left set cannot end the new gateway), then starts
   "<DSN_PGM of zynlgw> /E<ZYNENV>" detached.  0; the parameter service's or
   the environment service's code when ZYNENV or the program file cannot be
   had; InitStopRequest's or ResetStopRequest's code; 500000 + errno when the
   program cannot be started (500002: it does not exist). */
ZYN_NODISCARD int rpwstart(void);

/* rpwstop: sets the gateway's stop event; SetStopRequest's result (0, or
   InitStopRequest's code when the event cannot be opened). */
ZYN_NODISCARD int rpwstop(void);

/* rpwexist: 530000 while a gateway holds its presence event
   "zynLogEvent/<db>/lgw", 0 when none does, 510000 when the name cannot be
   built, or InitStopRequest's code. */
ZYN_NODISCARD int rpwexist(void);

/* Results of the two waits below besides 0 and the codes they pass on. */
#define RPW_CTL_NOT_UP 1     /* the started gateway did not appear in time */
#define RPW_CTL_STILL_UP 2   /* the gateway was still there after the limit */

/* Unless the gateway runs: rpwstart, then rpwexist every 100 ms until it
   runs, at most 30 times.  0 when it runs; rpwstart's code; rpwexist's
   error code; 1 when it did not appear. */
ZYN_NODISCARD int rpw_start_and_wait(void);

/* rpwstop, then rpwexist once a second until the gateway has gone, at most
   limit_seconds times (0 or less: without limit).  0 when it has gone; 2
   when it is still there after the limit; rpwstop's or rpwexist's error
   code. */
ZYN_NODISCARD int rpw_stop_and_wait(int limit_seconds);

/* The monitor's watch of every cycle: when the gateway does not run, closes
   this process's gateway connection, starts the gateway (as
   rpw_start_and_wait), opens the connection again (10 retries, sender 'M')
   and has the transmitter reconnect too.  0 when the gateway ran or was
   brought back; else the first failing step's code (the later steps still
   run, so that a gateway that came back late is used). */
ZYN_NODISCARD int rpw_watch(void);

#ifdef __cplusplus
}
#endif
#endif
