/* The session layer entry: the one door through which the communication
   program's upper half asks the OFTP engine for a protocol service, with
   the line-log trace of every request and its result.  Process-wide state
   (the first-call settings), one thread at a time. */
#ifndef ZYN_COMM_SESSION_RPSO_H
#define ZYN_COMM_SESSION_RPSO_H

#include <stdint.h>

#include "comm/oftp/rporeq.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Function codes (the record each one takes). */
#define RPSO_CONNECT 1    /* SessionConnectParms: connect as initiator */
#define RPSO_DATA 2       /* SessionDataParms (no caller) */
#define RPSO_STARTFILE 3  /* SessionStartFileParms */
#define RPSO_SENDDATA 4   /* SessionDataParms */
#define RPSO_CLOSEFILE 5  /* SessionCloseFileParms */
#define RPSO_CD 6         /* SessionCdParms: change direction */
#define RPSO_EERP 7       /* SessionEerpParms */
#define RPSO_RELEASE 8    /* SessionReleaseParms */
#define RPSO_ABORT 9      /* no record */
#define RPSO_LISTEN 10    /* SessionConnectParms: listen as responder */
#define RPSO_CHECK 19     /* SessionConnectParms: check a connection */

/* rpso's own failure: the first call's parameters could not be read. */
#define RPSO_RC_PARMS 99

/* A buffer of this size holds every dump. */
#define RPSO_DUMP_SIZE 1024

/* rpso (code, record, event handle): on the first call reads ODTRACELVL
   (the line-log trace level, cleared by the per-station trace filter for
   the context station) and, in test mode, TSTODPRCT; then writes the code
   to the line log (level 1 and above; level 2 also the record's dump),
   calls the engine with the same three arguments, and writes its result
   (level 2: the dump again).  The handle is the stop-listening event for
   code 10, else 0.  Returns the engine's result, or RPSO_RC_PARMS when a
   first-call parameter is missing: then "status SEND_ERROR" and "exit
   INTERNAL_ERROR" are pushed onto the sender's stack, the engine is not
   called, and the next call reads the parameters again. */
ZYN_NODISCARD int rpso(int32_t code, void *record, long handle);

/* Writes the dump of the record of code into text (RPSO_DUMP_SIZE bytes,
   always terminated): one line per field, a tab, the name padded to a
   column, "= " and the value (texts, numbers and characters in double
   quotes, flags TRUE or FALSE); data shows its first 60 bytes with every
   byte that is not printable as ".". */
void rpso_dump(char *text, int32_t code, const void *record);

/* The trace level in use (after the first call). */
int16_t rpso_trace_level(void);

#ifdef __cplusplus
}

namespace zyn::rps {
// Back to the state of a new process (the first call again).  Tests only.
void rpso_reset_for_test();
}  // namespace zyn::rps
#endif
#endif
