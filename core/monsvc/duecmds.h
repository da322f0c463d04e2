/* Due commands and the monitor's timers: the next queued commands by
   priority, schedule and command number, claimed for the monitor, and the
   housekeeping driven by the number of calls.  The monitor's thread only
   (process-wide list and counters). */
#ifndef ZYN_CORE_MONSVC_DUECMDS_H
#define ZYN_CORE_MONSVC_DUECMDS_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One entry handed out: the command number, its priority, a text field
   the caller fills with the number, and a word set to 0. */
typedef struct DNCSENTRY {
  int32_t cn;
  int16_t priority;
  char s_cn[12];
  int16_t word;
} DNCSENTRY;

/* Defaults of the timer counts when their parameter is 0. */
#define RPMDNCS_SCPRIO 10
#define RPMDNCS_CNTGC 20
#define RPMDNCS_CNTMA 20
#define RPMDNCS_CNTIE 1000
#define RPMDNCS_CACHE_CLEAN 1000

/* rpmdncs (entries, count, priority bound): reads the due rows of KT
   (status "qn", FLAGSERIAL 0, DTSCHEDULE not after now, and priority below
   the bound or equal to it and scheduled before the time bound) into the
   process's sorted list (priority, then schedule, then number ascending),
   and hands out the first *count entries of it, each claimed for the
   monitor ("an", see rpmdncs_claim; an entry whose row is no longer due is
   dropped).  *count: in the capacity of entries, out the number filled.
   Every call also counts towards the timers: the command cache is cleared
   after 1000 calls, the post-processing results are read after SCPRIO, the
   process check runs after CNTGC or CNTMA, old incoming files are looked
   for after CNTIE calls (the parameters taken on the first call).  0; 99
   when the current time cannot be had (nothing is handed out). */
ZYN_NODISCARD int rpmdncs(DNCSENTRY *entries, int16_t *count, int16_t priority_bound);

/* rpmdncs_claim (cn): takes command cn for the monitor: inside one
   transaction bracket its row is read and, only while it is still "qn"
   with FLAGSERIAL 0 and its schedule reached, set to "an".  0 claimed; 4
   the row is gone or no longer due (nothing written); another code of the
   read or write. */
ZYN_NODISCARD int rpmdncs_claim(int32_t cn);

#ifdef __cplusplus
}
#endif
#endif
