/* Command selection of a sender process: the next command of its partner
   station that the transmitter made ready ("fn"), claimed for this process
   ("in"), and the reservation of one command number between the receiver
   part and the main loop.  Process-wide state, one thread at a time; safe
   across processes: two senders never claim the same command. */
#ifndef ZYN_COMM_SESSION_RPSSEL_H
#define ZYN_COMM_SESSION_RPSSEL_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of get_cn_from_db. */
#define RPSSEL_NONE 0  /* no command to send now */
#define RPSSEL_FOUND 1 /* *cn holds a command, now "in" and this process's */
#define RPSSEL_FAILED 99 /* internal error; "exit INTERNAL_ERROR" was pushed */

/* ERRORCODE of a command whose file to send does not exist. */
#define RPSSEL_ERR_NO_FILE 13

/* The partner station whose commands this process sends (set before the
   first selection). */
ZYN_NODISCARD int rpsSetSelectSid(const char *sid);
/* The session is ending (an ESID was received, or the sender's end flag):
   no further command is selected while set. */
void rpsSetSessionEnding(int16_t ending);

/* get_cn_from_db (out command number): the next command of the partner,
   end-to-end responses (QS) before files (SK), each group by priority and
   then age (command number).  A command is considered at most once per
   process.  A command whose partner is suspended becomes "sn"; one whose
   file is missing goes back to "qn" with ERRORCODE 13 and a counted send
   attempt.  The command taken is claimed inside one transaction: its row
   is re-read and set to "in" only while it still reads "fn", and after the
   commit the row must read "in" with this process's ZYNID.  Results above;
   *cn is set only with RPSSEL_FOUND. */
ZYN_NODISCARD int get_cn_from_db(int32_t *cn);

/* 1 when a command is reserved or get_cn_from_db finds one (which is then
   reserved), else 0. */
int rpoCnAvailable(void);
/* Hands out the reserved number (clearing the reservation) with 1, else the
   result of get_cn_from_db. */
ZYN_NODISCARD int rpoGetNextCn(int32_t *cn);
/* Gives a reserved command back: its KT row is "qn" again and the
   reservation is cleared.  0 (also without a reservation), or the table
   write's code (the reservation is kept). */
ZYN_NODISCARD int rpoRequeueCn(void);

#ifdef __cplusplus
}

namespace zyn::rps {
// Back to the state of a new process (no reservation, no lists, nothing
// tried, not ending).  Tests only.
void sel_reset_for_test();
}  // namespace zyn::rps
#endif
#endif
