/* The receiver's start of a file: whether to take an offered file, whether
   it continues an interrupted transfer of the same file, the local
   temporary file and the incoming file's rows.  Called by rpr (code 12);
   process-wide state, one thread at a time. */
#ifndef ZYN_COMM_SESSION_RPRSTA_H
#define ZYN_COMM_SESSION_RPRSTA_H

#include <stdint.h>

#include "comm/oftp/rporeq.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* rprsta (offer, refusal word).  Accepted: 0 with j_cause 0, *refusal 0 and
   cnt_restart the position the partner sends from.  Refused: 0 with the
   cause in j_cause and *refusal (RPR_CAUSE_* of comm/session/rpr.h) and
   flg_retry.  RPR_RC_INCONS_DB (abort reason 99) when the incoming file
   cannot be looked up; RPR_RC_WRITE (abort reason 8) when the earlier
   part of a restarted file cannot be positioned; RPR_RC_BASE plus the code
   of any other internal failure.  A refusal changes no row; a new file's
   rows are written (in one transaction) only after its local file exists. */
ZYN_NODISCARD int32_t rprsta(SessionStartFileParms *rec, int32_t *refusal);

#ifdef __cplusplus
}
#endif
#endif
