/* Event log: the one call by which the core reports an event to the
   operators (a catalogue message to the trace, the log gateway and the agent,
   and to the database as a log-message command when the gateway cannot take
   it).  Process-wide state, one thread at a time. */
#ifndef ZYN_CORE_BASE_EVENTLOG_H
#define ZYN_CORE_BASE_EVENTLOG_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result of a refused or failed rpxlog. */
#define RPXLOG_FAIL 99

/* Longest piece of a log line sent to the gateway, and the step of the
   further pieces (each "+: " and the next 242 characters). */
#define RPXLOG_PIECE 245
#define RPXLOG_STEP 242

/* Longest text of a log-message row, and the length a longer one is cut to
   before "..." is appended. */
#define RPXLOG_LM_MAX 244
#define RPXLOG_LM_CUT 241

/* rpxlog (group, name, nargs, the arguments as lpmsg takes them, then a 0).
   Formats the message in LANGUAGE, traces it, hands it to the agent when the
   process environment variable AGENT is set, and sends the line "C: text" (C
   the class letter) to the log gateway in pieces of 245 characters, the
   further ones "+: " and 242 characters.  When the send fails on a
   connection this process had (not with LOGINDB 2, not when it never had one
   or its open failed), the text is stored as an LM row (244 characters at
   most; 245 or more become 241 and "...") with a KT row of type LM and
   status "qn" (priority LMPRIO), and the monitor is woken.
   0, or 99: a third nested call, the message cannot be formatted, no date,
   no command number, or the KT row cannot be stored (a failed LM row is
   traced and the KT row still written).  zyn_core_start makes it the
   command parser's HELP log (rpxci_set_log). */
ZYN_NODISCARD int rpxlog(const char *group, const char *name, int nargs, ...);

/* Seconds for which rpxlog_client leaves the gateway alone after a failed
   connect (by the clock of kox_time). */
#define RPXLOG_GATEWAY_PAUSE 30

/* rpxlog for the call-interface functions, which run inside other programs:
   opens the gateway connection on demand (one retry, sender 'M'; never with
   LOGINDB 2), logs with the one to three arguments given (each one integer
   or pointer argument; no floating-point or 64-bit integer arguments; no
   terminating 0 needed), and closes the connection again when the send
   failed (or none has succeeded yet), so that the next call opens it anew.
   When the open, or the reopen of a lost connection, fails, the messages of
   the next RPXLOG_GATEWAY_PAUSE seconds are logged as by a process without
   a connection (trace, LT) and no connect is tried; the first call after
   the pause tries again.  The result of rpxlog; 99 without doing anything
   when nargs lies outside 1 to 3. */
ZYN_NODISCARD int rpxlog_client(const char *group, const char *name, int nargs, ...);

/* The table layer's part of the event log (core/tables/lmlt.h), installed
   by zyn_core_start, so that this service never includes that layer.
   number: a new command number (rpddcn); 0 or its code.
   insert_lm: the LM row (cn, class letter, text of at most 244 characters);
   0 or insLMelem's code.
   insert_kt: the KT row of type LM, status "qn", with the priority and now
   (a date text) as DTCREATED and DTSCHEDULE; 0 or insKTelem's code.
   Until they are installed each answers ZYN_NOT_STARTED (core/base/hooks.h):
   a message is then not stored as a command. */
typedef struct RPXLOG_DB {
  int (*number)(int32_t *cn);
  int (*insert_lm)(int32_t cn, const char *msgclass, const char *text);
  int (*insert_kt)(int32_t cn, int16_t priority, const char *now);
} RPXLOG_DB;
/* Installs the row functions (copied; a null entry or a null db sets the
   default back).  Called by zyn_core_start. */
void rpxlog_set_db(const RPXLOG_DB *db);

#ifdef __cplusplus
}
#endif
#endif
