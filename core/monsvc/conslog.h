/* The console log "rlco.log" (data set DSN_CNS_OUT) that an operator console
   follows, and the registration of that one console: start and stop,
   printing of monitor messages, and the writer that wraps long texts and
   keeps the file below RLCOMAXSIZE.  Process-wide state (the console and
   the process's standard output, which start_cns reopens onto the file),
   one thread at a time. */
#ifndef ZYN_CORE_MONSVC_CONSLOG_H
#define ZYN_CORE_MONSVC_CONSLOG_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RPMO_NAME_MAX 11          /* longest console name kept */
#define RPMO_LINE_MAX 80          /* a line: at most 79 characters and "+" */
#define RPMO_KEEP 3200            /* bytes kept when the log is cut */
#define RPMO_DEFAULT_MAXSIZE 200000
#define RPMO_CONSOLE_NUMBER -999999 /* console number of a console started by start_cns */
#define RPMO_START_FAILED 13900000  /* argument of MO_START_FAILED */

/* Results. */
#define RPMO_OK 0
#define RPMO_NONE 4       /* no console registered, or not this one */
#define RPMO_REOPEN 8     /* the log could not be (re)opened */
#define RPMO_WRITE 12     /* a write failed */
#define RPMO_BAD_ACTION 16
#define RPMO_ACTIVE 20    /* a console is already registered */
#define RPMO_FAIL 99

/* rpmoss (action, name): "start_cns" -> start_cns (name), "stop_cns" ->
   stop_cns (name); any other action is reported as INVALID_VALUE_S and
   gives 16. */
ZYN_NODISCARD int rpmoss(const char *action, const char *name);

/* start_cns (name): reopens standard output onto the console log ("w", else
   "a"), registers name (cut to 11 characters) with console number -999999,
   writes "startcns: <name> <"/t" or blank> /e<ZYNENV>" unless ZYNMODE is
   "w", and logs MO_STARTED.  0; 20 a console is registered already
   (MO_ALREADY_ACTIVE); 99 DSN_CNS_OUT cannot be resolved or a parameter is
   missing (the console is then registered); 8 the file cannot be opened
   (MO_START_FAILED). */
ZYN_NODISCARD int start_cns(const char *name);

/* stop_cns (name): when name (a pattern with "*" and "?") matches the
   registered console, writes "stopcns" and forgets the console.  0, or 4. */
ZYN_NODISCARD int stop_cns(const char *name);

/* rpmoms (name or null, prefix or null, text): writes "print: [prefix: ]text"
   to the console log.  0; 4 no console registered, or name given and not
   the registered one. */
ZYN_NODISCARD int rpmoms(const char *name, const char *prefix, const char *text);

/* write_console (text, length): length counts the text and its NUL.  Writes
   the text in lines of at most 80 characters (a line broken by the writer:
   79 characters and "+"), each ended by a line end, flushes, and cuts the
   log to its last 3200 bytes once it is larger than RLCOMAXSIZE (0 or less:
   200000).  0; 12 a write or the reopen for reading failed (MO_WRITE_ERROR
   once per process); 8 the log cannot be reopened after the cut. */
ZYN_NODISCARD int write_console(const char *text, int length);

/* rpmo_console_number (out number, name): 0 and the console number when
   name is the registered console's name, else 4. */
ZYN_NODISCARD int rpmo_console_number(int32_t *number, const char *name);

#ifdef __cplusplus
}
#endif
#endif
