/* Operator commands for the configuration: setparm, listparm, modst,
   modtr, delst, cleanup, and the monitor's internal command "listparm".
   The monitor's thread only. */
#ifndef ZYN_CORE_MONSVC_OPCONFIG_H
#define ZYN_CORE_MONSVC_OPCONFIG_H

#include <stdint.h>

#include "core/base/cmdlang.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Flush bits of a monitor's running-instance row. */
#define RPM_FLUSH_PARMS 0x0004
#define RPM_FLUSH_STATIONS 0x0040

/* Handler of the internal command "listparm": lists the named parameter
   (or "ALL") with the parameter service's own printer; 0. */
ZYN_NODISCARD int rpm_listparm(const char *name);

#ifdef __cplusplus
}

namespace zyn::mo {

int32_t setparm(CMDITEMS *items, void *reply);
int32_t listparm(CMDITEMS *items, void *reply);
int32_t modst(CMDITEMS *items, void *reply);
int32_t modtr(CMDITEMS *items, void *reply);
int32_t delst(CMDITEMS *items, void *reply);
int32_t cleanup(CMDITEMS *items, void *reply);

}  // namespace zyn::mo
#endif
#endif
