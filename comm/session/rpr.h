/* The receiver of the communication program: the engine calls rpr with one
   indication for each event that concerns received files.  Install it with
   rpoSetReceiver(rpr) (comm/oftp/rpoinit.h); the main program also calls
   rpr(RPR_CONNECT, ...) once after a sender has connected.  Process-wide
   state (the one OFTP session of the process), one thread at a time. */
#ifndef ZYN_COMM_SESSION_RPR_H
#define ZYN_COMM_SESSION_RPR_H

#include <stdint.h>

#include "comm/oftp/rporeq.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Indication codes and the record each one carries. */
#define RPR_CONNECT 10      /* SessionConnectParms: a session was connected */
#define RPR_TEXT 11         /* SessionDataParms of a 'Z' buffer: never accepted */
#define RPR_STARTFILE 12    /* SessionStartFileParms: the partner offers a file */
#define RPR_DATA 13         /* SessionDataParms: one record or piece */
#define RPR_ENDFILE 14      /* SessionCloseFileParms: the end of the file */
#define RPR_CD 15           /* null or int32_t reason: the partner changes direction */
#define RPR_EERP 16         /* SessionEerpParms: an end-to-end response arrived */
#define RPR_RELEASE 17      /* int32_t reason: the session is released */
#define RPR_ABORT 18        /* int32_t reason: the session is aborted */

/* Receiver states. */
#define RPR_ST_IDLE 0
#define RPR_ST_CONNECTED 11
#define RPR_ST_RECEIVING 13
#define RPR_ST_ENDED 99
#define RPR_ST_FAILED (-1)

/* Results (a handler's result below 1000 is stored as the current
   command's KT ERRORCODE plus 500 and becomes 0). */
#define RPR_RC_BASE 1000          /* plus a database or system code: internal error */
#define RPR_RC_WRITE 1008         /* the local file cannot be written (abort reason 8) */
#define RPR_RC_INV_INDICATOR 1050 /* an indication the state does not accept */
#define RPR_RC_INCONS_DB 1052     /* the database is inconsistent (abort reason 99) */
#define RPR_RC_NAME 1099          /* the local file name cannot be made absolute */
#define RPR_RC_LINELOG 99         /* the line log cannot be opened; an unknown code */

/* Refusal causes a start or end of file answers with (SFNA / EFNA). */
#define RPR_CAUSE_FORMAT 4      /* record format none of F, T, U, V */
#define RPR_CAUSE_LRECL 5       /* record length negative or above MAXRECL */
#define RPR_CAUSE_SPACE 6       /* no room, or the local file cannot be made */
#define RPR_CAUSE_RECORDS 10    /* record count differs and cannot be reset */
#define RPR_CAUSE_BYTES 11      /* byte count differs */
#define RPR_CAUSE_WRITE 12      /* the file could not be written or closed */
#define RPR_CAUSE_DUPLICATE 13  /* the file was received already */
#define RPR_CAUSE_OTHER 99      /* an earlier transfer cannot be continued; an end not recorded */

/* rpr (code, record): routes the indication to its handler, writes the line
   log (parameter ODTRACELVL: 1 a line per indication, 2 also the fields),
   and turns handler failures into KT ERRORCODE of the incoming file.  0; a
   code of at least 1000 (see above) that the engine passes on; 99 when the
   line log cannot be opened or for an unknown code.  A refusal of a file is
   0 with the cause in the record's j_cause. */
ZYN_NODISCARD int32_t rpr(int32_t code, void *record);

/* The free space of a directory for the receiver's checks: 0 with
   *kilobytes the space available to this process, else nonzero (the space
   is unknown and the checks refuse nothing). */
typedef int (*RprFreeSpace)(const char *dir, int64_t *kilobytes);
/* Installs the query (null: the default again, the file system's own
   figure through kox_statvfs). */
void rprSetFreeSpaceQuery(RprFreeSpace query);

/* The receiver's state (RPR_ST_*). */
int16_t rprState(void);
/* Back to a fresh process: state 0, no file, first call again, the open
   file (if any) closed without deleting it.  For the program's end and
   for tests. */
void rprReset(void);

#ifdef __cplusplus
}
#endif
#endif
