/* The monitor services of other modules of this folder that the command-end
   handling and the due-command selection call: the monitor log, the
   internal command stack, the cleanup's deletion of a command and its
   search for old incoming files, the post-processing results (their own
   headers), and those declared here: the transfer statistics, the process
   check, the route cache and the follow-up jobs.  Private
   to core/monsvc. */
#ifndef ZYN_CORE_MONSVC_PEERS_H
#define ZYN_CORE_MONSVC_PEERS_H

#include <stdint.h>

#include "core/monsvc/cmdstack.h"
#include "core/monsvc/dbclean.h"
#include "core/monsvc/monlog.h"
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

/* Process check; 0, or 99. */
int rpmgaria(void);
/* Incoming files that waited too long; 0. */
int checkIE(void);

/* Monitor caches: operation STGET (3) of cache STSIDNEIGHB (6) gives the
   neighbour station of a destination (value of at least 17 bytes). */
#define STGET 3
#define STSIDNEIGHB 6
int rpmst(int operation, int cache, const char *key, void *value);

/* Follow-up jobs of a send job (success 1) or of its failure. */
int rpmjobs(int32_t cn, int16_t success, int16_t force);

#ifdef __cplusplus
}
#endif
#endif
