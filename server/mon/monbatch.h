/* The batch job of a delivery: the receive entry's template becomes a
   shell script whose job variables reach the job as environment values
   (ZYNJOB_DSN, ZYNJOB_VDSN, ...), never as script text; the job runs
   detached and its process id is recorded.  The monitor's thread only. */
#ifndef ZYN_SERVER_MON_MONBATCH_H
#define ZYN_SERVER_MON_MONBATCH_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What the job is told about its delivery. */
typedef struct IZ_JOB {
  const char *cn_iz;     /* the delivery's number text */
  int32_t cn_re;         /* the receive entry */
  int32_t cn_ie;         /* the incoming file */
  int32_t cn_qs;         /* held end-to-end response made in this attempt, or 0 */
  const char *uid;       /* the local user */
  const char *target;    /* the delivered file */
  const char *vdsn;      /* the virtual file name (without a user prefix) */
  const char *dsn_temp;  /* the received temporary file, absolute */
  const char *siddest;   /* the recipient row's station */
  const char *dt_rcv;    /* start of the delivery */
  const char *batchjob;  /* the template */
} IZ_JOB;

/* iz_batch (job): 0 when the job was started (BATCHJOBID set).  99 when
   the local user may not read the template or the job could not be
   started (the caller then reschedules the delivery), or when the job
   file could not be made (error record on the incoming file). */
ZYN_NODISCARD int iz_batch(const IZ_JOB *job, int *reschedule);

#ifdef __cplusplus
}
#endif
#endif
