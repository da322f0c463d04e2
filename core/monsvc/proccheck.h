/* The monitor's process check (stale running-instance rows, the commands of
   vanished processes, stale session rows, overdue end-to-end responses,
   reload requests) and its two lookup caches (suspended stations, routes).
   Process-wide state, one thread at a time (the monitor's). */
#ifndef ZYN_CORE_MONSVC_PROCCHECK_H
#define ZYN_CORE_MONSVC_PROCCHECK_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Operations and caches of rpmst. */
#define STGET 3
#define STUPDT 4
#define STFLAGSUSPND 5 /* suspended stations: key SID, value int32_t flag */
#define STSIDNEIGHB 6  /* routes: key SIDDEST, value text of 17 bytes (the neighbour) */

/* Results of rpmst. */
#define RPMST_NOT_FOUND 4
#define RPMST_BAD_OP 8
#define RPMST_BAD_CACHE 12
#define RPMST_NO_TABLE 16
#define RPMST_FAIL 99

/* Buckets of the caches. */
#define RPMST_SUSPEND_BUCKETS 10
#define RPMST_ROUTE_BUCKETS 50

/* How long a process that is ours gets to end after SIGTERM, and again after
   SIGKILL, in milliseconds. */
#define RPM_TERM_GRACE_MS 3000

/* rpmgaria (): one run of the process check.
   - Running-instance rows whose heartbeat is too old: type C beyond twice
     the larger of COMTIMEOUT and OTIMEOUT, X beyond XMTTIMEOUT, M beyond
     MONTIMEOUT (then the user exit zynRestartNode), W of this host beyond
     MWTIMEOUT (rpm_kill_mw, then zynRestartMW).  A row of another host is
     deleted.  A row of this host is deleted when the process it names has
     ended (or its id now names a process started after the heartbeat); a
     live one keeps its row, and only a sender (C) that runs one of this
     installation's programs (the program directory's zyncom) is terminated
     first (SIGTERM, then SIGKILL), its row deleted once it has ended.
     Nothing else is ever signalled.  Every delete is conditional on the
     heartbeat read, so a row refreshed meanwhile stays.  The own row is
     never deleted.
   - The own row's reload bits, in this order: 0x0004 parameters (reloaded,
     transmitter byte 'p'), 0x0040 stations (caches dropped, 'n'), 0x0400
     job starts (cache dropped, 'j'), 0x4000 receive entries (cache
     dropped); the bits handled are then cleared unless another process
     changed FLGFLUSH meanwhile (the next run handles it).
   - Session rows (AV) of processes without a running-instance row are
     deleted.
   - Commands "in" of processes without a row whose DTSCHEDULE plus
     COMTIMEOUT has passed, and "an" (the own ones at once, the others of
     processes without a row after MONTIMEOUT), go back to "qn".
   - Send jobs "yn" (not forwarded files) whose DTSCHEDULE plus
     EFIDGAPTIMEOUT has passed go back to "qn".
   0; 99 when EFIDGAPTIMEOUT cannot be read (PARM_UNAVAILABLE), after all
   other steps have run.  Unreadable running-instance rows skip the run. */
ZYN_NODISCARD int rpmgaria(void);

/* rpm_kill_mw (host, type): the rows of that host and type: a process of
   this installation's program directory that still runs is terminated and
   its row deleted once it has ended; the row of a process that has ended is
   deleted; a live process of another program keeps its row and is left
   alone. */
void rpm_kill_mw(const char *host, const char *type);

/* rpmst (operation, cache, key, value):
     STGET STFLAGSUSPND   *(int32_t *)value := 1 suspended, 0 not; 0, 16
     STUPDT STFLAGSUSPND  null key drops the set; else the key is added
                          (flag not 0, 99 when that fails) or removed; 0, 16
     STGET STSIDNEIGHB    the neighbour (cut to 16 characters) into value
                          (17 bytes, may be null); 0; 4 no route even after
                          one rebuild; 16 the table cannot be built (also
                          when RT is empty).  Of several routes to one
                          destination the one with the lowest PRIORITY wins
                          (the first read among equals).
     STUPDT STSIDNEIGHB   drops the route table; 0.
   Another operation 8, another cache 12. */
ZYN_NODISCARD int rpmst(int operation, int cache, const char *key, void *value);

/* rpm_defer_lt (on): 1 keeps the log-table rows of the message service in
   memory, 0 writes the kept rows.  0. */
int rpm_defer_lt(int on);

#ifdef __cplusplus
}
#endif
#endif
