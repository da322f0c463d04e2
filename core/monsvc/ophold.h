/* Operator commands holdcmd, freecmd and delcmd: hold or release one
   command (keyword CN) and suspend or resume one station (keyword SID);
   delete one command with an optional reason.  Handlers of the operator
   command table; the monitor's thread only. */
#ifndef ZYN_CORE_MONSVC_OPHOLD_H
#define ZYN_CORE_MONSVC_OPHOLD_H

#include <stdint.h>

#include "core/base/cmdlang.h"

#ifdef __cplusplus
namespace zyn::mo {

/* holdcmd CN= SID=: the command part, then the station part; 0, or 99 when
   the time or the suspended-station cache fails. */
int32_t holdcmd(CMDITEMS *items, void *reply);
/* freecmd CN= SID=: as holdcmd, the other way; "hn" becomes "qn" ("pn" for
   RE and JS); resuming a station requeues the commands in "sn". */
int32_t freecmd(CMDITEMS *items, void *reply);
/* delcmd CN= R=: the reason file, then the deletion request; 0, or 99 when
   the request fails. */
int32_t delcmd(CMDITEMS *items, void *reply);

}  // namespace zyn::mo
#endif
#endif
