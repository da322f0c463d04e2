/* The sender's small shared services: its internal command stack (rpscmd),
   the trace of popped commands, the operator interrupt during a transfer
   (rpscca) and the line time-outs set from the command line.  Process-wide
   state, one thread at a time. */
#ifndef ZYN_COMM_SESSION_RPSCMD_H
#define ZYN_COMM_SESSION_RPSCMD_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Operations of rpscmd. */
#define RPSCMD_PUSH 91
#define RPSCMD_POP 92
#define RPSCMD_CLEAR 96

/* Results of rpscmd (those of the stack service below 16). */
#define RPSCMD_OK 0
#define RPSCMD_LAST 4  /* the popped entry was the last one */
#define RPSCMD_EMPTY 8 /* nothing on the stack; name and params untouched */
/* Exit code of the process after a fatal failure of the stack service. */
#define RPSCMD_EXIT_FATAL 99

/* Sizes of a popped name (11 characters and NUL) and parameter (99 and
   NUL); a stored entry (name, blank, parameter) holds at most 119. */
#define RPSCMD_NAME_SIZE 12
#define RPSCMD_PARAMS_SIZE 100

/* Default of OTIMEOUT and COMTIMEOUT when the parameter is missing. */
#define RPSCMD_DEFAULT_TIMEOUT 600

/* rpscmd (op, name, params) on the process's stack, last in first out.
     91 push name, a blank and params (cut so that the entry has at most 119
        characters; null counts as empty);
     92 pop the newest entry: name (RPSCMD_NAME_SIZE bytes) gets the text up
        to the first blank, params (RPSCMD_PARAMS_SIZE bytes) the rest;
     96 drop every entry.
   0, 4 the popped entry was the last, 8 the stack is empty (name and params
   untouched), 12.  A failure of the stack service (16 or above: no memory,
   an operation outside 91 to 96) logs SENDER/FUNCTION_FAILED ("rpscmd",
   "rpxcmd", code), with a current command also SENDER/RPS_TERMINATION, and
   ends the process with RPSCMD_EXIT_FATAL: the sender cannot go on
   without its stack. */
ZYN_NODISCARD int rpscmd(int op, char *name, char *params);

/* Appends a popped command to the command trace (environment key
   DSN_CMDTRACE) as "S<current command number>: <time>: name params"; the
   first call of the process first appends the line "Tracestart: <time>: at
   <date>" (the date "NOW" when it cannot be had).  0, 12 no trace file (the
   key is missing or the file cannot be opened), 8 the write failed. */
ZYN_NODISCARD int rpscmd_trace(const char *name, const char *params);

/* The operator interrupt noticed during a transfer: prints SENDER/SIGINT in
   LANGUAGE (or "zyn Sender terminating; operator interrupt received"),
   logs it, and pushes "exit SIGINT" and then "status SIGINT", so that the
   status runs first.  0; 99 when a push failed ("status SEND_ERROR" and
   "exit INTERNAL_ERROR" are pushed in its place). */
ZYN_NODISCARD int rpscca(void);

/* Takes the protocol letter (its first character, upper-cased), sets the
   line drivers' protocol time-out to OTIMEOUT (600 when missing) and the RI
   heartbeat to the smaller of OTIMEOUT and COMTIMEOUT (600 when missing),
   and opens the transmitter's stop events: the result of opening them. */
ZYN_NODISCARD int com_set_timeouts(const char *letter);

/* The values com_set_timeouts set: the protocol letter as a one-character
   text ("" before), OTIMEOUT and the refresh period in seconds. */
const char *com_protocol(void);
int16_t com_otimeout(void);
int32_t com_refresh_period(void);

#ifdef __cplusplus
}

namespace zyn::rps {
// Back to the state of a new process: an empty stack, the trace's first
// call again.  Tests only.
void cmd_reset_for_test();
}  // namespace zyn::rps
#endif
#endif
