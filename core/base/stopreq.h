/* Stop-request events of the long-running processes and the D-channel
   activation events of the communication processes: named manual-reset
   events shared by the processes of one database.  Safe across processes;
   inside a process one thread at a time (process-wide handles). */
#ifndef ZYN_CORE_BASE_STOPREQ_H
#define ZYN_CORE_BASE_STOPREQ_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* iWho: the processes whose events a call selects (bits may be combined). */
typedef enum StopRequest {
  STOPREQ_MONITOR = 0x01,     /* "stopevent/%s/zynmon" */
  STOPREQ_LOGGATEWAY = 0x02,  /* "stopevent/%s/zynlgw" */
  STOPREQ_TRANSMITTER = 0x08, /* "stopevent/%s/zynxmt", "endevent/%s/zynxmt" */
  STOPREQ_COMPROC = 0x10      /* "deactevent/%s/zyncom%d", "actevent/...", "rcvactevent/..." */
} StopRequest;

/* iPriority bits.  Transmitter: */
#define STOPREQ_PRIO_END 1  /* the end event (normal end) */
#define STOPREQ_PRIO_STOP 2 /* the stop event (stop at once) */
/* Communication process: */
#define STOPREQ_PRIO_DEACT 1
#define STOPREQ_PRIO_ACT 2
#define STOPREQ_PRIO_RCVACT 4
/* The monitor's and the log gateway's events ignore the priority. */

/* Results of the polls. */
#define STOPREQ_RC_STOP_NOW 97 /* the transmitter's stop event is set */
#define STOPREQ_RC_STOP 98     /* transmitter end, log gateway or monitor stop */
#define STOPREQ_RC_DEACT 80
#define STOPREQ_RC_ACT 81
#define STOPREQ_RC_RCVACT 82

/* Error numbers: a base plus the system error (errno). */
#define STOPREQ_ERR_XMT_STOP_CREATE 2500000
#define STOPREQ_ERR_XMT_STOP_SET 6400000
#define STOPREQ_ERR_XMT_STOP_POLL 2600000
#define STOPREQ_ERR_XMT_STOP_RESET 11200000
#define STOPREQ_ERR_XMT_END_CREATE 3000000
#define STOPREQ_ERR_XMT_END_SET 3400000
#define STOPREQ_ERR_XMT_END_POLL 2600000
#define STOPREQ_ERR_XMT_END_RESET 11300000
#define STOPREQ_ERR_LGW_CREATE 12300000
#define STOPREQ_ERR_LGW_SET 12400000
#define STOPREQ_ERR_LGW_POLL 14600000
#define STOPREQ_ERR_LGW_RESET 12500000
#define STOPREQ_ERR_MON_CREATE 17500000
#define STOPREQ_ERR_MON_SET 17600000
#define STOPREQ_ERR_MON_POLL 17700000
#define STOPREQ_ERR_MON_RESET 17800000
#define STOPREQ_ERR_DEACT_CREATE 18000000
#define STOPREQ_ERR_DEACT_SET 18200000
#define STOPREQ_ERR_DEACT_POLL 18400000
#define STOPREQ_ERR_DEACT_RESET 18600000
#define STOPREQ_ERR_ACT_CREATE 18100000
#define STOPREQ_ERR_ACT_SET 18300000
#define STOPREQ_ERR_ACT_POLL 18500000
#define STOPREQ_ERR_ACT_RESET 18700000
#define STOPREQ_ERR_RCVACT_CREATE 18800000
#define STOPREQ_ERR_RCVACT_SET 18900000
#define STOPREQ_ERR_RCVACT_POLL 19000000
#define STOPREQ_ERR_RCVACT_RESET 19100000
/* Initialisation: */
#define STOPREQ_ERR_DB 4100000         /* + the environment service's code for DB */
#define STOPREQ_ERR_NAME 99            /* a name of 255 characters or more */
#define STOPREQ_ERR_ACCESS_DIR 2800000 /* + errno: the runtime directory cannot be made */
#define STOPREQ_ERR_ACCESS_SET 2900000 /* + errno: its access rights cannot be set */

/* Longest event name + 1. */
#define STOPREQ_NAME_LIMIT 255

/* Opens (when some process holds it) or creates (reset) every selected event
   not yet initialised in this process; the database directory comes from the
   environment key DB.  Stops at the first failure.  0, or an error number
   above.  STOPREQ_COMPROC needs the names of InitDChannelRequest first (99
   without them).  Initialising the same bits again does nothing. */
ZYN_NODISCARD int InitStopRequest(int iWho);
/* Builds the three activation names for communication process n, then
   InitStopRequest(iWho).  Without STOPREQ_COMPROC it prints a warning on
   standard output and goes on. */
ZYN_NODISCARD int InitDChannelRequest(int iWho, int n);
/* Sets every selected, initialised event; transmitter and communication
   events only for the given priority bits.  Setting a set event again
   changes nothing.  0 or the first error. */
ZYN_NODISCARD int SetStopRequest(int iWho, int iPriority);
/* Polls the selected, initialised events in the order transmitter stop,
   transmitter end, log gateway, monitor, deactivate, activate,
   receive-activate, every 10 ms until iTemp milliseconds are used up (at
   least once): the first set event's result (97, 98, 80, 81, 82), the error
   of a failed poll, or 0 when none was set. */
ZYN_NODISCARD int CheckStopRequest(int iWho, int iTemp);
/* As CheckStopRequest, limited to the events of the priority bits. */
ZYN_NODISCARD int CheckCertainStopRequest(int iWho, int iPriority, int iTemp);
/* Resets every selected, initialised event (all three activation events for
   STOPREQ_COMPROC).  0 or the first error. */
ZYN_NODISCARD int ResetStopRequest(int iWho);
/* Closes the monitor's, log gateway's and transmitter's events of this
   process; the activation events stay open.  0. */
int DeInitStopRequest(void);

#ifdef __cplusplus
}
#endif
#endif
