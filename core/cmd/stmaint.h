/* What the station maintenance offers besides the exports of zyncal.h: a
   whole station definition written at once.  One thread at a time. */
#ifndef ZYN_CORE_CMD_STMAINT_H
#define ZYN_CORE_CMD_STMAINT_H

#include "core/cmd/zyncal.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes every row of entry (every row of the NK, XP and TC chains, the
   first of the others) after checking all of them as zynUpdateStation
   checks its rows; with replace nonzero the station's rows are deleted
   first, in the same transaction, so that the station has exactly the rows
   of entry.  The monitors' station flush bit is set after the bracket, and
   the process's station list, when it exists, is built again.  The codes
   of zynUpdateStation; on a failure nothing is changed. */
ZYN_NODISCARD int cal_put_station(const ZynCalStationEntry *entry, int replace);

#ifdef __cplusplus
}
#endif
#endif
