/* Send errors and retries: a send job (or an end-to-end response to send)
   whose last attempt failed comes back to the monitor with its error code
   in ERRORCODE; rpmser decides by the code whether it is tried again and
   when, held, left waiting for the partner's end-to-end response, or
   parked for a month, and clears ERRORCODE.  The monitor's thread only. */
#ifndef ZYN_SERVER_MON_MONRETRY_H
#define ZYN_SERVER_MON_MONRETRY_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes of a send attempt as the sending side stores them. */
#define SERR_CONNECT_OLD 1    /* a connection that could not be made (sender's own code) */
#define SERR_CONNECT 11       /* connection failed */
#define SERR_NO_Z_REC 12      /* NO_Z_REC */
#define SERR_SEND 13          /* send error */
#define SERR_OPEN 14          /* the local file could not be opened */
#define SERR_READ 15          /* the local file could not be read */
#define SERR_CLOSE 16         /* the close of the file failed */
#define SERR_SFNA_RETRY 200   /* + reason: SFNA, retry allowed */
#define SERR_SFNA 300         /* + reason: SFNA, no retry */
#define SERR_EFNA 400         /* + reason: EFNA */

/* Error records of code 14: the local file exists, or it does not. */
#define SERR_OPEN_EXISTS 81952768
#define SERR_OPEN_MISSING 81952769

/* rpmser (command number text), the handler of errorSK.  By ERRORCODE:
     1, 11     connection retry: "fn" at the next DTSCHEDULE, user exit;
     12        NO_Z_REC: "qn" one month after DTBEGSEND, the user notified;
     13-15     by the ORETRY mask (14 always retries): "qn" or error end;
     16        "yn": not sent again, waits for the end-to-end response;
     2xx       by the mask (210-212 always) with SERR_ODETTE: "qn";
     3xx 4xx   by the mask: "qn" or error end; 310-313 and 413 quit;
     410-412   restart counters reset first;
     other     SERR_UNKNOWN_CODE, error end.
   A retry is "hn" instead when its failed-send job was started and
   JSERRHOLD begins with J or Y; error end and quit are "hn".  DTSCHEDULE
   of a retry is DTBEGSEND (now when empty) plus DTCONNnn of the largest nn
   up to CNTRETRY that exists (one minute when none).  ERRORCODE is 0
   afterwards and the mode letter is kept.  0; 99 after FUNCTION_FAILED,
   the command then held with its ERRORCODE. */
ZYN_NODISCARD int rpmser(const char *cn_text);

/* 1 when the ORETRY position of code holds '0' (give up), else 0; an
   unreadable ORETRY gives up nothing. */
int is_set_error(int32_t code);

#ifdef __cplusplus
}
#endif
#endif
