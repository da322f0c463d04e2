/* Services of the neighbouring monitor-service modules that the operator
   commands call: the monitor log, the internal command stack, transmitter
   control, console control, the command end inside the monitor, the
   monitor caches and the load check. */
#ifndef ZYN_CORE_MONSVC_OPDEPS_H
#define ZYN_CORE_MONSVC_OPDEPS_H

#include <stdint.h>

#include "core/monsvc/cmdstack.h"
#include "core/monsvc/conslog.h"
#include "core/monsvc/endcmd.h"
#include "core/monsvc/monlog.h"
#include "core/monsvc/proccheck.h"
#include "core/monsvc/rpmstat.h"
#include "core/monsvc/xmtctl.h"

#endif
