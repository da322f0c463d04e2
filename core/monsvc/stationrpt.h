/* The station report: every row the database holds about one partner
   station or the stations matching a pattern, and the operator command
   listst.  The monitor's thread only (cursors GETST ... GETXP, one
   process-wide line buffer). */
#ifndef ZYN_CORE_MONSVC_STATIONRPT_H
#define ZYN_CORE_MONSVC_STATIONRPT_H

#include <stdint.h>

#include "core/base/cmdlang.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the report's line buffer. */
#define LISTST_LINE_SIZE 2048

/* Line function of the report: receives the process's line buffer. */
typedef int (*liststation_line_fn)(const char *line);

/* Hands every line of the report of station sid (an id or a pattern with
   "*" and "?") to line: sections ST, AC, LU, LX, NK, OP, RT, TC, XP;
   passwords as "***".  0 when the report is complete (also when no station
   matches); otherwise the result of the first section that failed. */
ZYN_NODISCARD int liststation(const char *sid, liststation_line_fn line);

#ifdef __cplusplus
}

namespace zyn::mo {

int32_t listst(CMDITEMS *items, void *reply);

}  // namespace zyn::mo
#endif
#endif
