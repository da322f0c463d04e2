/* The sender's job preparation: the handlers of "send_SK" and "send_QS",
   which read the job's rows through the row cache and push its OFTP steps,
   of "check_auth" (may the ordering user read the file), "O_connect" (one
   send attempt counted in the SK or QS row) and "O_disconn" (nothing), and
   the send job state that the start, data and close handlers read.
   Process-wide state, one thread. */
#ifndef ZYN_COMM_SESSION_RPSJOB_H
#define ZYN_COMM_SESSION_RPSJOB_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest file name to send and its NUL. */
#define RPS_DSN_SIZE 256

/* The send job state, set by send_SK and send_QS.  Values of an earlier job
   stay until a later job overwrites them. */
typedef struct RPS_SENDJOB {
  char Es_infotype[2];          /* "D" a data file, "M" no file data, "Q" an EERP */
  char Es_recf[2];              /* record format sent: F, V, T or U */
  char Es_vftyp[2];             /* file type the file is opened with */
  int32_t Ei_maxrecl;           /* maximum record length */
  char Edsn_send[RPS_DSN_SIZE]; /* absolute name of the file to send */
  int16_t tmpfile;              /* 1: the processed copy (SK DSNTEMP), 0: the user's file */
} RPS_SENDJOB;

/* The process's send job state. */
RPS_SENDJOB *rpsSendJob(void);

/* The handlers.  Each returns 0 when it has done its step (also when it
   pushed an error status) and 99 after an internal error ("exit
   INTERNAL_ERROR" was pushed).
   rpsssk  send_SK: SE INFOTYPE "D" reads the format (VD RECFM, VFTYP,
           MAXRECL, or "U" for a processed copy) and the file name (SK
           DSNTEMP, a "<zyntmp>" name made absolute, else VD DSNLOCAL); with a
           session it pushes O_connect, [check_auth,] O_start_ds, O_data_ds,
           O_close, status OK, exit OK in run order ("M": without the file
           steps); without one only O_connect.
   rpssqs  send_QS: Es_infotype "Q"; O_connect, O_EERP, status OK,
           O_disconn, exit OK (without a session only O_connect).
   rpssca  check_auth: an originator "user: <uid>" must be allowed to read
           Edsn_send (zynsec, mode "r"); else "status NOT_AUTH" and
           SENDER/NO_DSN_AUTH.  Other originators are not checked.
   rpsoco  O_connect: DTBEGSEND now and CNTSENDATT + 1 in the SK (or QS) row,
           CNTRETRY + 1 with a session; without one "status CONNECT_ERROR".
   rpsodi  O_disconn: 0. */
ZYN_NODISCARD int rpsssk(void);
ZYN_NODISCARD int rpssqs(void);
ZYN_NODISCARD int rpssca(void);
ZYN_NODISCARD int rpsoco(void);
ZYN_NODISCARD int rpsodi(void);

#ifdef __cplusplus
}
#endif
#endif
