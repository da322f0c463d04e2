/* Command-end requests: the one entry through which any process asks for a
   command to be ended or deleted, and the command-trace line writer of the
   communication process.  One thread at a time (process-wide caches and
   transaction bracket); between processes the table locks apply. */
#ifndef ZYN_CORE_MONSVC_CMDENDREQ_H
#define ZYN_CORE_MONSVC_CMDENDREQ_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of rpxec besides 0 and the EC read's own codes. */
#define RPXEC_BAD_REQUEST 8 /* request is neither "e" nor "d" */
#define RPXEC_PENDING 12    /* an EC row for the command exists already */
#define RPXEC_FAIL 99       /* failure; the transaction was rolled back */

/* Command types removed at once, and those handed to the monitor. */
#define RPXEC_TYPES_AT_ONCE ":LM:BB:OK"
#define RPXEC_TYPES_MONITOR ":SE:SK:IE:IZ:QS"

/* rpxec (cn, request, deletedby, xiddeleted): asks for command cn to be
   ended (request "e") or deleted ("d"; deletedby is the 1-character code of
   who deleted, "U" a user command, and xiddeleted names the deleting party,
   at most 20 characters; both are stored with a delete only).
   - LM, BB and OK commands: their payload row, the KT row and the error
     record are deleted at once.
   - SE, SK, IE, IZ and QS commands: in one transaction an EC row (a new
     command number, cn, the request letter) and a KT row of type EC (status
     "qn", the command's priority, created and scheduled now) are inserted
     and the command's STATUS becomes "pn" (a delete also stores deletedby,
     xiddeleted and DTDONE now); then the monitor is woken.
   - Any other type: STATUS "dn" with deletedby, xiddeleted and DTDONE now
     for a delete, STATUS "e" and DTDONE now for an end.
   0 done, also when the command's type cannot be read (reported with
   MONITOR "REPORT"); 8 bad request; 12 a request for cn is pending already
   (callers report UTILS "CMD_ALREADY_ENDED"); 99 failure; another code of
   reading the EC table as it is.  REQUIRES: no open cursor of the caller on
   KT or EC. */
ZYN_NODISCARD int rpxec(int32_t cn, const char *request, const char *deletedby, const char *xiddeleted);

/* rpx_cmdtrace_append (path, text, first, second): appends the line
   "%s: %d: %s %s\n" (text, the time in seconds since 1970, first, second)
   to path, trying the open twice.  0; 12 the file cannot be opened; 8 the
   write failed (the file is closed in any case).  Null texts count as
   empty. */
ZYN_NODISCARD int rpx_cmdtrace_append(const char *path, const char *text, const char *first, const char *second);

#ifdef __cplusplus
}
#endif
#endif
