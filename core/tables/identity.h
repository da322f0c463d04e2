/* Process identity: this process's ZYNID, its node and host name, its pid as
   text, and the stop-mode changes of a running-instance row.  Process-wide
   state, one thread at a time. */
#ifndef ZYN_CORE_TABLES_IDENTITY_H
#define ZYN_CORE_TABLES_IDENTITY_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest node name (the text has one more byte for its NUL). */
#define ZYNID_NODENAME_MAX 127

/* Stores this process's ZYNID. */
void zynid_set(int32_t zynid);
/* This process's ZYNID, -1 while none is set. */
int32_t zynid_get(void);
/* The same as a long: the trace points' source of the ZYNID
   (lpdiag_set_zynid_source), installed by zyn_core_start. */
long zynid_trace_source(void);
/* Back to -1 (the process has deleted its RI row). */
void zynid_reset(void);
/* The node name: the environment value ZYNNODENAME when present, else the
   host name; fixed at the first of zynid_nodename / zynid_hostname. */
const char *zynid_nodename(void);
/* The cached name when there is one, else the host name (at most 128 bytes),
   or "UNKNOWN" when it cannot be determined; cached. */
const char *zynid_hostname(void);
/* The current process id as decimal text (process-wide buffer). */
const char *zynid_pid_text(void);

/* Adds (setStopmode) or removes (resetStopmode) the stop bits of mode, one
   hexadecimal digit as text, in the STOPMODE of zynid's RI row.  Bits are
   merged bit by bit: asking for a bit already set changes nothing, removing
   one not set changes nothing.  Runs inside one transaction bracket.  0, or
   99 for a missing row, a mode outside 0 to 15, or a failed write (the mode
   then stays as it was). */
ZYN_NODISCARD int setStopmode(int32_t zynid, const char *mode);
ZYN_NODISCARD int resetStopmode(int32_t zynid, const char *mode);

/* mode AND mask, both read as decimal numbers; traces "Check mode %d %d %d". */
int zynid_check_mode(const char *mode, const char *mask);

#ifdef __cplusplus
}
#endif
#endif
