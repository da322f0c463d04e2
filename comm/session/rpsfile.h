/* The sender's OFTP requests around a file and for an end-to-end response:
   "O_start_ds" (SFID with the restart position, answered by SFPA or SFNA),
   "O_close" (EFID with the counts, answered by EFPA or EFNA) and "O_EERP"
   (EERP from the QS row), each turning the answer into the next internal
   command.  Process-wide state (the accepted restart position), one
   thread. */
#ifndef ZYN_COMM_SESSION_RPSFILE_H
#define ZYN_COMM_SESSION_RPSFILE_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The handlers; 0 when the step was done (also after pushing an error
   status), 99 after an internal error.
   rpsosd  O_start_ds: fills the start-file record from the SK, SE and VD
           rows; with negotiated restart the position offered is SK
           CNTRECORD (F, V) or SK CNTBYTE / 1024 (T, U), else 0.  After
           SFPA the accepted position is kept; SFNA pushes "status" "SFNA Y
           <reason>" (retry allowed) or "SFNA N <reason>"; a failed request
           "status SEND_ERROR".
   rpsocl  O_close: EFID with SK CNTRECORD and CNTBYTE as cached; EFNA pushes
           "status" "EFNA <reason>", a failed request "status
           CLOSEFILE_ERROR", an EFPA that asks for the turn "O_EFPACD".
   rpsoee  O_EERP: the EERP of the QS row; a failed request "status
           SEND_ERROR". */
ZYN_NODISCARD int rpsosd(void);
ZYN_NODISCARD int rpsocl(void);
ZYN_NODISCARD int rpsoee(void);

/* The restart position the partner accepted for the current file (records
   for F and V, kilobytes for T and U), the low 32 bits of SFPA's count. */
int32_t rpsAcceptedRestart(void);

#ifdef __cplusplus
}

namespace zyn::rps {
// Sets the accepted restart position as a start would.  Tests only.
void set_accepted_restart_for_test(int32_t position);
}  // namespace zyn::rps
#endif
#endif
