/* Services of the neighbouring monitor-service modules that the operator
   commands call.  The monitor log, the internal command stack, transmitter
   control, console control and the command end inside the monitor come
   with their own headers; the monitor caches and the load check are
   declared here as their modules define them. */
#ifndef ZYN_CORE_MONSVC_OPDEPS_H
#define ZYN_CORE_MONSVC_OPDEPS_H

#include <stdint.h>

#include "core/monsvc/cmdstack.h"
#include "core/monsvc/conslog.h"
#include "core/monsvc/endcmd.h"
#include "core/monsvc/monlog.h"
#include "core/monsvc/xmtctl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Monitor caches: operation STGET 3 / STUPDT 4, cache STFLAGSUSPND 5 /
   STSIDNEIGHB 6. */
int rpmst(int operation, int cache, const char *key, void *value);

/* Holding of log-table rows while on (1); 0 writes them. */
int rpm_defer_lt(int on);

/* The load check. */
int rpmstat_loadcheck(void);

#ifdef __cplusplus
}
#endif

#ifndef STGET
#define STGET 3
#define STUPDT 4
#define STFLAGSUSPND 5
#define STSIDNEIGHB 6
#endif

#endif
