/* The user commands SETPARM (a system parameter), ACTIVATE (a sender for one
   station at once), DELST (a station with all its rows) and MODST (station
   definitions from a file).  Each needs privilege A or O.  One thread at a
   time. */
#ifndef ZYN_CORE_CMD_STATIONCMD_H
#define ZYN_CORE_CMD_STATIONCMD_H

#include <stdint.h>

#include "core/base/cmdlang.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* "SETPARM: 0-1 PARM": the positional NAME=VALUE through the parameter
   service's opset.  The change's result: 0 (the monitors' rows then carry
   the parameter reload bit), or the service's code with PARM_ERR; 99 after
   another refusal. */
ZYN_NODISCARD int32_t zyncmd_setparm(CMDITEMS *items, void *reply);
/* "ACTIVATE: 0-1 SID": starts the communication program (DSN_PGM "zyncom")
   with the arguments "/A<SID>" and "/E<environment file>".  0, 99 after a
   refusal, or the start's errno. */
ZYN_NODISCARD int32_t zyncmd_activate(CMDITEMS *items, void *reply);
/* "DELST: 0-1 SID": deletes the station's rows of LU, LX, XP, NK, OP, ST, TC
   and its routes (RT) in one transaction bracket, then sets the station
   reload bit of the monitors' rows and wakes the monitor.  0, 99 after a
   refusal or a failed deletion (DB_ERROR; nothing is deleted). */
ZYN_NODISCARD int32_t zyncmd_delst(CMDITEMS *items, void *reply);
/* "MODST: 0-1 DSN": loads the station definition file (rpdist), then sets
   the station reload bit.  0, 99 after a refusal, or the loader's code
   (INV_DSN). */
ZYN_NODISCARD int32_t zyncmd_modst(CMDITEMS *items, void *reply);

/* Starts the communication program (DSN_PGM "zyncom") detached, by argument
   vector, as the sender of station sid: "/A<sid>" (one argument whatever sid
   holds) and "/E<environment file>".  0 with *pid (when pid is not null);
   99 when the environment file or the program cannot be named; else the
   start's errno. */
ZYN_NODISCARD int zyncmd_start_sender(const char *sid, int *pid);

#ifdef __cplusplus
}
#endif
#endif
