/* Severe-error report of the database engine and the check convention of its
   internal checks ("isaerr" trace line, then the report).  Reads process-wide
   engine state without locking: one thread at a time. */
#ifndef ZYN_CORE_DB_SEVERE_H
#define ZYN_CORE_DB_SEVERE_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The text of the statement being prepared or executed (set by the SQL
   interface; null when none). */
extern const char *Ep_stmt;

/* Writes the report of an internal failure with result rc in the routine
   module (a module name without path) at line.  Returns 0; changes nothing
   but errno (0 afterwards when it was set). */
int isa_severe_error(const char *module, int line, long rc);

/* How a report line reaches the log gateway: by default the log-gateway
   client's rpwwrq (data, length 0 for a text, kind 0); tests and tools may
   put another sender in its place (null restores rpwwrq).  Result 0 when the
   line was sent, ISA_LOG_NOT_CONNECTED (rpwwrq's "not connected") when the
   process has no connection: the line then goes to standard error; any other
   failure writes the line to standard output. */
#define ISA_LOG_NOT_CONNECTED 4000000
typedef int (*isa_log_send_fn)(const char *data, int length, char kind);
void isa_set_log_sender(isa_log_send_fn fn);

/* A failed internal check: for rc 99 or 256082 writes the line
   isaerr : cond="..." err="..." label="..." in file="..." line="..." rc="..." isamerrno="..."
   (errno kept) and then the report; any other rc is returned silently.
   Returns rc. */
ZYN_NODISCARD long isa_check_failed(const char *cond, const char *err, const char *label, const char *module, int line,
                      long rc);

#ifdef __cplusplus
}
#endif
#endif
