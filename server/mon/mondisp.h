/* The monitor's dispatch of internal commands: the table from a handler
   name to the function that runs it, the handler "execute" that turns a
   claimed command row into the handler command of its type, "no_auth", and
   the exit command.  The monitor's thread only. */
#ifndef ZYN_SERVER_MON_MONDISP_H
#define ZYN_SERVER_MON_MONDISP_H

#include <stddef.h>
#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A handler takes the parameter text of its internal command. */
typedef int (*mon_handler_fn)(const char *params);

/* One row of the dispatch table.  A row whose handler is null names the
   function that will run it (owner); until it is there, a command that
   reaches the row is held visibly (mon_hold_command) instead of being
   dropped. */
typedef struct MON_DISPATCH {
  const char *name;     /* the internal command's name, compared exactly */
  mon_handler_fn handler;
  const char *owner;    /* what runs it, as text (traces and the hold) */
  int by_command;       /* 1: the parameter text is a command number */
} MON_DISPATCH;

/* The table and its number of rows. */
const MON_DISPATCH *mon_dispatch_table(size_t *rows);
/* The row of name (exact comparison), or null. */
const MON_DISPATCH *mon_dispatch_find(const char *name);

/* ERRORCODE of a command held because the dispatcher has no handler for
   its command type or its handler command. */
#define MON_ERR_NO_HANDLER 93

/* dispatch_internal_command: polls the stop event (MON_NOSLEEP sleep: 97
   when it is set, the command stays on the stack), removes the top entry
   and runs its handler.  An unknown name logs INVALID_COMMAND and leaves
   the loop with 93.  0; 97; for "exit" the result of run_exit_command. */
ZYN_NODISCARD int dispatch_internal_command(void);

/* The handler "execute" (command number text): pushes the handler command
   of the row's command type (BB execBB, EC execEC, IE IEtoIZ, IZ execIZ,
   LM printLM, QE execQE, QS execQS, OK execOK, SE SEtoSK, SK execSK) with
   the execute entry's priority.  A type outside these is held with
   MON_ERR_NO_HANDLER.  0 or 99 (FUNCTION_FAILED). */
ZYN_NODISCARD int dispatch_execute(const char *params);

/* The handler "no_auth" (command number text): pushes the end of the
   command, sets its ERRORCODE to 999 and logs NOT_AUTH with its
   originator, type and number.  0 or 99. */
ZYN_NODISCARD int dispatch_no_auth(const char *params);

/* The handler "exit": "OK" leaves the loop with 0, "FORCED END" with 4,
   "INTERNAL_ERROR" with 92; any other text logs INVALID_EXIT_CODE, leaves
   with 91 and returns 99. */
ZYN_NODISCARD int run_exit_command(const char *params);

/* Holds command cn ("h" with its mode letter) with ERRORCODE code and an
   error record naming what, unless it has left the claimed state "a".
   0, or the code of the failed write. */
ZYN_NODISCARD int mon_hold_command(int32_t cn, int16_t code, const char *what);

/* Pushes internal command name (cut to 11 characters) with priority and
   params (cut to 96; null: empty).  The result of rpmcmd. */
ZYN_NODISCARD int mon_push(const char *name, int16_t priority, const char *params);

/* Gives claimed command cn back to the queue ("q" with its mode letter)
   inside one transaction; with others_only, only when another process
   claimed it.  0 given back; 4 not claimed (or this process's claim with
   others_only); else the code of the read or write. */
ZYN_NODISCARD int mon_requeue_claimed(int32_t cn, int others_only);

/* The priority of the internal command being dispatched (1 while none). */
int16_t mon_current_priority(void);

#ifdef __cplusplus
}
#endif
#endif
