/* The monitor's housekeeping through its running-instance row: reload
   requests (FLGFLUSH), stop requests (STOPMODE) and its heartbeat
   (DTLASTUSED).  The monitor's thread only. */
#ifndef ZYN_SERVER_MON_MONHOUSE_H
#define ZYN_SERVER_MON_MONHOUSE_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Inserts the monitor's running-instance row: a new command number as
   ZYNID (which also becomes the process's ZYNID), the node name, type "M",
   the process id, now as DTLASTUSED, STOPMODE blank, FLGFLUSH 0.  0, or the
   code of the failed step (the ZYNID is then kept unset). */
ZYN_NODISCARD int mon_insert_ri_row(void);

/* monitor_housekeeping: reads the own row (re-created when it was
   deleted); takes its FLGFLUSH bits and writes 0 in one transaction, so a
   bit that another process sets meanwhile waits for the next call instead
   of being lost; then handles 0x4000 receive entries, 0x0400 job starts
   ('j'), 0x0004 parameters ('p'), 0x0040 stations ('n'), in this order.
   Stop mode 2 is removed from the row and stops the transmitter at once;
   else stop mode 4 sets the loop's end flag and ZYNMODE "s" (the bit
   stays).  DTLASTUSED is refreshed when more than SLEEP/2 seconds have
   passed since the last refresh.  Also looks after the post-processing
   service (restarted when it has ended). */
void monitor_housekeeping(void);

/* Back to the state of a new process: no cached SLEEP, no heartbeat yet. */
void mon_house_reset(void);

#ifdef __cplusplus
}
#endif
#endif
