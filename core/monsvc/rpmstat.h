/* Transfer statistics and load check: one record per finished, failed or
   deleted transfer into the statistics log (rlstat.log) and, with SSCREATE
   1, the transfer-history table SS; the monitor's load measurement over
   the durations of its internal commands.  Process-wide state (first-call
   values, size counter, durations ring), one thread at a time; several
   processes append to the same log under its file lock. */
#ifndef ZYN_CORE_MONSVC_RPMSTAT_H
#define ZYN_CORE_MONSVC_RPMSTAT_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Directions of rpmstat. */
#define RPMSTAT_RECEIVE 0
#define RPMSTAT_SEND 1
#define RPMSTAT_EERP 2

/* Slots of the durations ring. */
#define RPMSTAT_RING 1000

/* rpmstat: one statistics record.
   direction   RPMSTAT_RECEIVE, RPMSTAT_SEND or RPMSTAT_EERP
   cn, cn2     the command number and the second number (send job or
               related command; exchanged in the SS row for action "SQS")
   uid         user id or null
   vdsn        virtual file name
   dsn         local file name; its size is measured when it is not empty
   dtcreat     creation date text "YYYY/MM/DD HH:MM:SS"
   sidorig, siddest  originating and destination stations, or null
   label       or null ("-")
   dtend       end date text or null ("- -")
   bytes       bytes transferred (kept whole in the SS row)
   size        not used: replaced by the measured size of dsn
   format      record format or null ("-")
   sendatt     send attempts
   status      or null ("-"); "a..." and "h..." are recorded only at level 8
   delreason   or null / empty ("-")
   action      what happened ("SNT", "FWD", "RCV", "DEL", "SQS" ...)
   The record's layout is chosen by parameter STATISTICS (read at every
   call; 0 writes no line).  0; 99 when the statistics log could not be
   opened (the SS row is still attempted). */
ZYN_NODISCARD int rpmstat(int16_t direction, int32_t cn, int32_t cn2, const char *uid, const char *vdsn, const char *dsn,
            const char *dtcreat, const char *sidorig, const char *siddest, const char *label, const char *dtend,
            int64_t bytes, int64_t size, const char *format, int32_t sendatt, const char *status,
            const char *delreason, const char *action);

/* Records the duration (microseconds) of one internal command of the monitor
   and runs rpmstat_loadcheck when STATCHECKINT has passed since the last
   check (the first check comes one interval after the first call).  0. */
int rpmstat_cmdtime(int32_t microseconds);

/* Estimates how long the queued commands (KT "qn") will take from the
   average of the recorded durations and reports it as MONITOR "INFOSTATUS",
   or "HEADYDUTY" when the estimate exceeds HEAVYDUTY (queued count, average
   in milliseconds, estimate, unit 0 seconds / 1 minutes / 2 hours).  The
   result of the message call. */
ZYN_NODISCARD int rpmstat_loadcheck(void);

#ifdef __cplusplus
}
#endif
#endif
