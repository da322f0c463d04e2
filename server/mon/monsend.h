/* The monitor's send road, entry of the internal commands SEtoSK, execSK,
   execQS and send2lid: a send entry is split into one send job per
   neighbour station (dispatch_se2sk), and a send job or an end-to-end
   response to send is passed on to error handling, the suspended state,
   local delivery or send preparation (dispatch_execsk).  Process-wide state
   of one split; the monitor's thread only. */
#ifndef ZYN_SERVER_MON_MONSEND_H
#define ZYN_SERVER_MON_MONSEND_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* rpmsnd (action, command number text): "se2sk" runs dispatch_se2sk,
   "execsk" dispatch_execsk, "send_local" send_local (server/mon/monlocal.h).
   The first call loads the parameter cache.  Any other word logs
   INVALID_COMMAND ("rpmsnd", word) and gives 99.  0 or 99; a handler that
   fails leaves its command held, never waiting in "a". */
ZYN_NODISCARD int rpmsnd(const char *action, const char *cn_text);

/* rpmsnd with its word, in the form of the dispatcher's handlers: SEtoSK,
   execSK and execQS, send2lid. */
ZYN_NODISCARD int rpmsnd_se2sk(const char *cn_text);
ZYN_NODISCARD int rpmsnd_execsk(const char *cn_text);
ZYN_NODISCARD int rpmsnd_send_local(const char *cn_text);

/* Splits send entry cn_text: one send job (SK row, KT row "SK") per
   neighbour through which its queued recipients are reached (route cache,
   reloaded once for a destination without a route), the recipients get
   SIDNEIGHB and CNSK, the entry CNTSK and STATUS "pn".  A send job is "fn"
   (ready for the transmitter) unless its neighbour is the local station or
   some recipient wants compression or encryption ("qn").  Its DTAVAIL is
   later than that of every earlier send job of this station (LD ZYNDATE);
   a forwarded file keeps the DTAVAIL it came with.  0 or 99. */
ZYN_NODISCARD int dispatch_se2sk(const char *cn_text);

/* A send job or end-to-end response cn_text taken by the monitor: with
   ERRORCODE not 0 pushes errorSK; a suspended neighbour makes it "sn"; else
   pushes send2lid (neighbour is LID) or send, each with the command's
   priority.  0 or 99. */
ZYN_NODISCARD int dispatch_execsk(const char *cn_text);

#ifdef __cplusplus
}
#endif
#endif
