/* The monitor services of other modules of this folder that the command-end
   handling and the due-command selection call: the monitor log, the
   internal command stack, the cleanup's deletion of a command and its
   search for old incoming files, the post-processing results (their own
   headers), the process check with the route cache, the follow-up jobs,
   and the transfer statistics declared here.  Private to core/monsvc. */
#ifndef ZYN_CORE_MONSVC_PEERS_H
#define ZYN_CORE_MONSVC_PEERS_H

#include <stdint.h>

#include "core/monsvc/cmdstack.h"
#include "core/monsvc/dbclean.h"
#include "core/monsvc/followjob.h"
#include "core/monsvc/monlog.h"
#include "core/monsvc/proccheck.h"
#include "core/monsvc/spout.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Transfer statistics: one record (direction 0 receive, 1 send, 2
   end-to-end response).  0, or 99 when the log could not be opened. */
int rpmstat(int16_t direction, int32_t cn, int32_t cn2, const char *uid, const char *vdsn, const char *dsn,
            const char *dtcreat, const char *sidorig, const char *siddest, const char *label, const char *dtend,
            int64_t bytes, int64_t size, const char *format, int32_t sendatt, const char *status,
            const char *delreason, const char *action);

#ifdef __cplusplus
}
#endif
#endif
