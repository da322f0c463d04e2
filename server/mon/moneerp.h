/* End-to-end responses at the monitor: a received response (command "QE")
   ends the send job it confirms, or, for a file this station only passed
   on, becomes a response to send towards the originator ("QS").  The
   monitor's thread only; declared with rpmrcv in server/mon/monrecv.h. */
#ifndef ZYN_SERVER_MON_MONEERP_H
#define ZYN_SERVER_MON_MONEERP_H

#include "server/mon/monrecv.h"

/* ERRORCODE of a response whose send job was not waiting for it yet. */
#define EERP_ERR_NOT_PENDING 998

#endif
