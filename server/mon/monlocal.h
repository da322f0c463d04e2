/* Local send jobs: a send job whose neighbour is the local station needs no
   line.  It becomes an incoming file of this station (IE row and its "IE"
   command, as if just received) for the receive road to deliver; an
   end-to-end response to send whose neighbour is the local station becomes
   the received response (QE row and its "QE" command) at once.  The
   monitor's thread only. */
#ifndef ZYN_SERVER_MON_MONLOCAL_H
#define ZYN_SERVER_MON_MONLOCAL_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* send_local (command number text of an SK or QS command), run by rpmsnd
   with the word "send_local".
     SK  in one transaction: the IE row (the send job's file, CNTBYTE the
         file's size in bytes), CNIE of the send job's queued recipients and
         the IE command ("qn", priority IEPRIO - 1, scheduled as the send
         job); then CNTBYTE of the send job, the event LOC_SEND, STATUS
         "pn".  A failed insert rolls back and holds the send job ("hn").
     QS  in one transaction: the QE row and its command ("qn", priority
         QEPRIO); the event LOC_RCVEERP; the QS command is ended (end_cmd).
     any other type: INVALID_VALUE_S, 99.
   NEW_CMD_CREATED for the new command.  0 or 99. */
ZYN_NODISCARD int send_local(const char *cn_text);

#ifdef __cplusplus
}
#endif
#endif
