/* The process's in-memory station list as the station maintenance keeps it
   current: merge one station's rows, remove a station, copy one out.
   Process-wide state, one thread at a time. */
#ifndef ZYN_CORE_CMD_CALSTLST_H
#define ZYN_CORE_CMD_CALSTLST_H

#include "core/cmd/zyncal.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Merges the rows that entry gives into the element of entry->sid (a new
   element at its place when there is none): ST, RT, OP, LU and LX replace the
   element's list by a copy of the first given row; NK replaces the row of the
   same protocol, XP and TC the row of the same channel number, else the copy
   is appended.  A null list leaves that list alone; the station type is not
   recomputed.  0; -1 without a list, for a null entry or without memory. */
ZYN_NODISCARD int calstlst_put(const ZynCalStationEntry *entry);

/* Removes the element of sid with its rows.  0; -1 when there is none or no
   list. */
ZYN_NODISCARD int calstlst_delete(const char *sid);

/* Copies the id and fresh copies of the eight row lists of sid's element
   into *entry (released with zynFreeStationEntries).  0; -1 when there is no
   list, no such element or no memory (nothing is then handed out). */
ZYN_NODISCARD int calstlst_get(const char *sid, ZynCalStationEntry *entry);

#ifdef __cplusplus
}
#endif
#endif
