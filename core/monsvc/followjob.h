/* Follow-up jobs after a send: the first active job-start entry (JS) whose
   patterns match a send job or an end-to-end response is run as a script
   with the transfer's values in its environment.  Process-wide state (the
   cached entry list), one thread at a time; runs in the calling process. */
#ifndef ZYN_CORE_MONSVC_FOLLOWJOB_H
#define ZYN_CORE_MONSVC_FOLLOWJOB_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of rpmjobs. */
#define RPMJOBS_MATCHED 1234  /* an entry matched (started, failed to start, or refused) */
#define RPMJOBS_NONE 1235     /* no active entry matched, or there are none */
#define RPMJOBS_FAIL 99

/* The user id of the facts of an end-to-end response. */
#define RPMJOBS_QS_UID "!-QS-!"

/* rpmjobs (command number, success, force): cn names a send job (SK), or an
   end-to-end response (QS) when no send job has that number.  After a
   successful send (success 1) only entries with CNTSENDATT 0 run; after a
   failure an entry with CNTSENDATT n > 0 runs when the attempts are a
   multiple of n, or always with force 1.  The entry must be active (its KT
   row "pn") and its VDSN, UIDSENDER, SIDSENDER and SIDRCV patterns ("*",
   "?") must match.  The job file is written from the entry's template
   BATCHJOB and started (rpxsub); the values reach the job only as
   environment variables ZYNJOB_DSN, ZYNJOB_VDSN ...  1234, 1235 or 99
   (FUNCTION_FAILED). */
ZYN_NODISCARD int rpmjobs(int32_t cn, int16_t success, int16_t force);

/* Drops the cached entry list; the next rpmjobs reads JS again. */
void rpmjobs_reset_js_cache(void);

#ifdef __cplusplus
}
#endif
#endif
