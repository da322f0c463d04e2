/* Serialisation chain on command end: releases the successor of an ended
   or deleted command and keeps the chain of SL links intact.  Works on the
   state of the command being ended; the monitor's thread only. */
#ifndef ZYN_CORE_MONSVC_SERIALEND_H
#define ZYN_CORE_MONSVC_SERIALEND_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ec_free (next, previous): releases command next after previous (0 when
   unknown): held by "S" it goes to "qn" with FLAGSERIAL 0, FREEDBY "S",
   XIDFREED "rpmec" and DTFREE now (CMD_FREED); otherwise only FLAGSERIAL is
   cleared (CMD_S_FREED).  0 (also when next no longer exists); 99 when its
   row cannot be read or written. */
ZYN_NODISCARD int ec_free(int32_t next, int32_t previous);

/* ec_del (): removes the deleted command from its chain: a predecessor and
   a successor are bridged by a new pending link; a successor without
   predecessor is released; the command's links are marked "dn" (deleted
   with CMDDELETE).  0 or 99. */
ZYN_NODISCARD int ec_del(void);

/* ec_end (): releases the ended command's successor, marks its links "en"
   (deletes them with CMDDELETE), then runs the end work of its type
   (ec_SE, ec_SK, ec_IE, ec_IZ).  99 on a chain failure, else the end
   work's result (0 for other types). */
ZYN_NODISCARD int ec_end(void);

#ifdef __cplusplus
}
#endif
#endif
