/* Post-processing results: the job files that the post-processing service
   has finished in its output directory (SPOUTDIR) are read, and each send
   job or delivery waiting in "cn" goes on, is queued again or is held.
   Monitor process only, one thread at a time. */
#ifndef ZYN_CORE_MONSVC_SPOUT_H
#define ZYN_CORE_MONSVC_SPOUT_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Most commands of each kind looked at per pass. */
#define RPMDB_SPOUT_MAX 1024

/* One pass over the send jobs, then the deliveries, in "cn": a finished job
   sends the send job on to the transmitter ("fn") or the delivery back to
   the monitor ("qn"); an encryption error the service may retry queues the
   command again after CRYPERRDELAY seconds; any other error holds it ("hn")
   and moves the job file to an error name.  A job file is taken only once
   the service has completed it: it is renamed to a work name of this
   process and read only when no writer holds a lock on it.  0. */
int rpmdb_spout(void);

/* Renames file name to its error name: name without its last four
   characters, then ".err", or ".err2", ".err3" ... when that exists.  0, or
   -1 when the rename fails. */
ZYN_NODISCARD int spout_rename_err(const char *name);

#ifdef __cplusplus
}
#endif
#endif
