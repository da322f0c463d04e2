/* The receiver queue of the send dialog: the send request being prepared
   over the masks SND and SNDAP, its receivers in the order of adding, and
   the send values kept between the two masks.  One request per process, for
   the dialog's one thread. */
#ifndef ZYN_CONSOLE_ZYNDIA_RPBQ_H
#define ZYN_CONSOLE_ZYNDIA_RPBQ_H

#include "console/lpbvs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One receiver; next/previous chain the receivers in the order of adding
   (the queue owns them). */
typedef struct RPBQRCV {
  char sid[17];
  char uid[21];
  char dsnnew[27];
  char codeout[5];
  char tstamp[2];
  char codetable[255];
  char compression[2];
  char encryption[3];
  struct RPBQRCV *next, *previous;
} RPBQRCV;

/* The send request. */
typedef struct RPBQSND {
  char dsn[255];
  char disp[2];
  char format[2];
  char codein[5];
  char account[21];
  char inittime[20];
  char serial[2];
  char label[21];
  RPBQRCV *first; /* null: no receiver */
} RPBQSND;

/* The values of the masks SND and SNDAP kept between them. */
typedef struct SNDVALS {
  char sid[17];
  char dsn[255];
  char dsnnew[27];
  char account[21];
  char uid[21];
  char codeout[5];
  char codein[5];
  char codetable[255];
  char tstamp[2];
  char compression[2];
  char encryption[2];
  char disp[2];
  char format[2];
  char serial[2];
  char label[21];
  char inittime[20];
} SNDVALS;

/* Each returns 0 or 99.  A parameter other than the ones named puts
   "rpbq: invalid option: |<parameter>|" into the message buffer, sets the
   fatal flag and returns 99; read and allocation failures give 99. */

/* Starts a request from the mask SND or SNDAP (its fields, the other mask's
   values from the send values), replacing any request. */
int rpbq_start(const char *parm, LPBVS *vs);
/* SNDAP: starts over from SNDAP.  SND: starts a request from SND, or with
   one, adds the receiver of the receiver mask (fields 2 SID, 3 UID, 4
   DSNNEW, 5 CODEOUT, 6 CODETABLE, 7 ENCRYPTION, 8 COMPRESSION, 9 TSTAMP):
   UDIF/RECVR_ADDED, or UTILS/SEND_DUP_SID and nothing added when the
   station is a receiver already. */
int rpbqap(const char *parm, LPBVS *vs);
/* SND: deletes the receiver whose station is the SID of the selected line
   (dia_selected_row) of the list mask SNDDL, puts its values and the
   request's into the send values and shows UDIF/RECVR_DELTD.  Without a
   request or a matching receiver nothing changes and no message is
   given. */
int rpbqde(const char *parm, LPBVS *vs);
/* SND: frees the request and its receivers. */
int rpbqfr(const char *parm);

/* Upper-cases CODEOUT, TSTAMP, COMPRESSION and ENCRYPTION of every
   receiver of the request, as the receiver list shows and sends them. */
void rpbq_upper_codes(void);

/* The request (null without one), its last receiver, the send values. */
const RPBQSND *rpbq_request(void);
const RPBQRCV *rpbq_last(void);
SNDVALS *rpbq_sndvals(void);

#ifdef __cplusplus
}
#endif
#endif
