/* Services of the neighbouring monitor-service modules that the operator
   commands call.  The monitor log, the internal command stack, transmitter
   control, console control, the command end inside the monitor and the
   monitor caches come with their own headers; the load check is declared
   here as its module defines it. */
#ifndef ZYN_CORE_MONSVC_OPDEPS_H
#define ZYN_CORE_MONSVC_OPDEPS_H

#include <stdint.h>

#include "core/monsvc/cmdstack.h"
#include "core/monsvc/conslog.h"
#include "core/monsvc/endcmd.h"
#include "core/monsvc/monlog.h"
#include "core/monsvc/proccheck.h"
#include "core/monsvc/xmtctl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The load check. */
int rpmstat_loadcheck(void);

#ifdef __cplusplus
}
#endif

#endif
