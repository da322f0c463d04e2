/* The sender's run over one command (rps): the internal command loop that
   sends one file (SK) or one end-to-end response (QS) over the session the
   program opened, and turns the outcome into the command's new KT status,
   its ERRORCODE and a termination code.  Also the session flags that the
   program frame and the sender share.  Process-wide state, one thread. */
#ifndef ZYN_COMM_SESSION_RPS_H
#define ZYN_COMM_SESSION_RPS_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Termination codes of a run (the parameter of the command "exit"). */
#define RPS_TC_OK 0              /* OK */
#define RPS_TC_NO_CONNECTION 1   /* NO_CONNECTION */
#define RPS_TC_FORCED_END 2      /* FORCED_END: the program releases with reason 5 */
#define RPS_TC_SIGINT 3          /* SIGINT */
#define RPS_TC_REFUSED 4         /* SFNA or EFNA */
#define RPS_TC_SEND_ERROR 5      /* SEND_ERROR */
#define RPS_TC_INVALID_COMMAND 6 /* INVALID_COMMAND */
#define RPS_TC_CLOSEFILE_ERROR 7 /* CLOSEFILE_ERROR */
#define RPS_TC_INTERNAL 99       /* INTERNAL_ERROR, any other word, or no "exit" ran */
/* rps's result for a command number below 1. */
#define RPS_RC_BAD_CN 53

/* ERRORCODE values a run stores in the command's KT row. */
#define RPS_ERR_NONE 0
#define RPS_ERR_CONNECT 1       /* no session: the command waits ("fn") or is held ("hn") */
#define RPS_ERR_NO_Z_REC 12
#define RPS_ERR_SEND 13
#define RPS_ERR_OPEN 14         /* the local file could not be opened */
#define RPS_ERR_READ 15         /* the local file could not be read; also: the user may not read it */
#define RPS_ERR_CLOSE 16        /* the end of the file was not confirmed */
#define RPS_ERR_SFNA_RETRY 200  /* + the SFNA reason, a retry allowed */
#define RPS_ERR_SFNA 300        /* + the SFNA reason, no retry */
#define RPS_ERR_EFNA 400        /* + the EFNA reason */
#define RPS_ERR_OTHER 99

/* rps (out keep-the-turn flag, command number): one run for command cn,
   which the caller claimed ("in").  Starts the command in the row cache
   (rpscch 122), pushes "get_type" and runs the internal commands until
   "exit" ends the run or the stack is empty; then clears the stack and
   drops the cached rows.  *keep_turn is 1 unless the partner asked for the
   turn at the end of the file (EFPA).  The result is the termination code
   above (99 also when the run could not start: the command number cannot
   be written as text, the parameter CMDTRACE is missing); 53 for cn below
   1 (*keep_turn untouched).  A termination code above 4 has aborted the
   session (rpso 9) and cleared the session-established flag.
   REQUIRES: the session flags below set by the program for this session. */
ZYN_NODISCARD int rps(int16_t *keep_turn, int32_t cn);

/* The session flags of the program frame, read by the sender's handlers:
   an OFTP session exists (set after a successful connect or listen, cleared
   by a failed connect, a release after a forced end and by rps's abort),
   and the restart the connect negotiated: its flg_restart, which the engine
   hands out as the SSIDREST letter ('Y' restart, 'N' none); 1 and 0 are
   taken as well.  rpsNegotiatedRestart gives 1 or 0. */
void rpsSetSessionEstablished(int16_t established);
int16_t rpsSessionEstablished(void);
void rpsSetNegotiatedRestart(int16_t restart);
int16_t rpsNegotiatedRestart(void);

#ifdef __cplusplus
}

namespace zyn::rps {
// Back to the state of a new process: no session, no restart, the one
// forced end not yet raised, the send job's state cleared.  Tests only.
void rps_reset_for_test();
}  // namespace zyn::rps
#endif
#endif
