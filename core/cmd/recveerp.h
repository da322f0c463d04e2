/* The user commands RECV (a delivery of a received file) and EERP (an
   end-to-end response to send back): delete, hold, release or move the
   priority of one command named by CMDID.  Runs with the user-command state
   of zyncmd; one thread at a time. */
#ifndef ZYN_CORE_CMD_RECVEERP_H
#define ZYN_CORE_CMD_RECVEERP_H

#include <stdint.h>

#include "core/base/cmdlang.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Handlers (reply: an LPMSGTEXT).  Options /D /H /R /I /L with CMDID.  A
   user without privilege A or O may act only on a delivery made to him
   (RECV) or on the response to a file delivered to him (EERP): else
   INSUFF_PRIV.  EERP needs a command of type QS (else PARM_ERR).  0; 99 a
   refusal with its reply; 12 a delete request pending already (RECV replies
   CMD_ALREADY_ENDED, EERP CMD_EXECUTED); the table layer's codes of a
   priority change. */
ZYN_NODISCARD int32_t RECV(CMDITEMS *items, void *reply);
ZYN_NODISCARD int32_t EERP(CMDITEMS *items, void *reply);

#ifdef __cplusplus
}
#endif
#endif
