/* Parameter service: the one entry point through which a process reads,
   writes and lists system parameters, with its per-process cache, the typed
   process-wide values, and the process's own mode values (ZYNENV, ZYNMODE,
   TESTMODE).  Process-wide state, one thread at a time. */
#ifndef ZYN_CORE_BASE_RPDPRM_H
#define ZYN_CORE_BASE_RPDPRM_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes. */
#define RPDPRM_OK 0
#define RPDPRM_FIXED 4       /* ZYNENV can no longer be set */
#define RPDPRM_BAD_ACTION 8  /* unknown action */
#define RPDPRM_NOT_FOUND 12  /* parameter not found */
#define RPDPRM_BAD_VALUE 16  /* empty opset value, unknown ZYNMODE letter */
#define RPDPRM_NO_VALUE 20   /* a DTCONN parameter without value */
#define RPDPRM_FAIL 99       /* table failure, unknown type, no file name */

/* Longest parameter name, longest ZYNENV path. */
#define RPDPRM_NAME_MAX 19
#define RPDPRM_ZYNENV_MAX 254

/* rpdprm (action, name, value): action "get", "set", "list" or "opset"
   (lower case); the name is cut to 19 characters and upper-cased.
   Names answered by the process itself:
     ZYNENV    get: value is char[255], the environment file's full path
               (resolved on first use); set (char *) and opset (NAME=VALUE):
               only before the first use, else 4.
     ZYNMODE   get: value is char[2], the mode letter n, t, s or w; set takes
               the first character of a char *; other letters give 16.
     TESTMODE  get/set: value is int16_t * (0 off, else on); opset "0" off.
     FORCEDEND read from the parameter table every time (99 when its row is
               missing); get/set int16_t *; a new value other than "0"
               switches the mode to "s".
   Other names are rows of the parameter table, answered from the cache:
     get   value is the caller's buffer by the parameter's type: text (cut to
           the parameter's length minus 1), int32_t or int16_t; "NOLIMIT" and
           "NONE" of a number read as 0.  12 when missing; a DTCONN...
           parameter that is missing gives 12 once and 20 from then on.
     set   value has the parameter's type; written as text; 12 when missing,
           99 when the write fails.
     opset value is "NAME=VALUE"; an empty value (or no "=") gives 16; the
           monitor is woken whatever the result.
     list  "ZYN Parameter %s = %s\n" of the row read from the table (12 while
           the database is not open); "ALL" lists ZYNMODE, TESTMODE, ZYNENV,
           then every row.
   The first access to a table parameter loads the typed values once
   (rpdprm_load).  Any other action: 8. */
ZYN_NODISCARD int rpdprm(const char *action, const char *name, void *value);

/* Printer of rpdprm_list: name and value text. */
typedef int (*rpdprm_print_fn)(const char *name, const char *value);
/* As action "list" with the caller's printer (null: the default). */
ZYN_NODISCARD int rpdprm_list(const char *name, rpdprm_print_fn fn);

/* Hook before the statistics and event logs are opened; does nothing, 0. */
int rpxlog_prepare_rotation(const char *log_path, int num_logs);

/* The typed process-wide values, filled from the parameter table by
   rpdprm_load; each is 0 (or empty) until loaded, and a parameter missing
   from the table leaves its value as it was. */
typedef struct RPDPRM_VALUES {
  int32_t MONTIMEOUT, OTIMEOUT, COMTIMEOUT, XMTTIMEOUT, MWTIMEOUT, CNTGC, CNTIE, CNTMA, SDSNMAX, KEEPDAYS,
      MAXRECL, SENDBLOCKS, RECVBLOCKS, AGENT_LOGLEVEL, AGENT_HEARTBEAT, RLCOMAXSIZE, RLOGMAXSIZE,
      RLSTATMAXSIZE, NUMRLSTAT, NUMRLOGS, DISKSPACEWARN, DISKSPACEERR, DISKSPACEDELAY, DISKSPACEREJECT,
      MWSTART, MWSTOP, CRYPERRDELAY, MAXSENDERS;
  int16_t BBCREATE, XMCREATE, BBPRIO, SCPRIO, LMPRIO, SEPRIO, LDSNPRIO, SDSNPRIO, IZPRIO, IEPRIO, OKPRIO,
      QSPRIO, QEPRIO, MSGPRIO, ODTRACELVL, LITRACELVL, CMDDELETE, STATISTICS;
  int16_t CHECKMAXPSESSIONS; /* 1 when the value begins with 1, Y or J */
  char VFTYP;                /* first character */
  char AUTODECRYP;           /* first character */
  char LID[17];              /* local station id */
  char RECERREX[255];
} RPDPRM_VALUES;
extern RPDPRM_VALUES rpdprm_values;

/* Fills the cache anew (its old entries dropped) and reloads the typed
   values from every row of the parameter table.  0; the list read's code when it fails (999102 before the
   database is open, 24200000 for an empty table), the values then stay. */
ZYN_NODISCARD int rpdprm_load(void);
/* Single typed values through an out pointer, which is also returned. */
int32_t *rpdprm_get_rlcomaxsize(int32_t *out);
int32_t *rpdprm_get_diskspacewarn(int32_t *out);
int32_t *rpdprm_get_diskspaceerr(int32_t *out);

/* The parameter table as this service reaches it: one row (name, type,
   maximum length, value text), read and written through three functions of
   the table layer (core/tables/pt.h) that zyn_core_start installs with
   rpdprm_set_rows, so that this service never includes that layer.
   get: 0, 24200000 no such row, or a code.
   update: writes the value of the row's name; 0, 256180, a code.
   walk: fn for every row in table order until it returns non-zero; 0,
   999102 the database is not open yet, 24200000 no row, or a code.
   Until they are installed each answers ZYN_NOT_STARTED (core/base/hooks.h). */
typedef struct RPDPRM_ROW {
  char name[20];
  int16_t type;
  int32_t len;
  char val[40];
} RPDPRM_ROW;
typedef int (*rpdprm_row_fn)(const RPDPRM_ROW *row, void *ctx);
typedef struct RPDPRM_ROWS {
  int (*get)(const char *name, RPDPRM_ROW *row);
  int (*update)(const RPDPRM_ROW *row);
  int (*walk)(rpdprm_row_fn fn, void *ctx);
} RPDPRM_ROWS;
/* Installs the row functions (copied; a null entry or a null rows sets the
   default back).  Called by zyn_core_start. */
void rpdprm_set_rows(const RPDPRM_ROWS *rows);

#ifdef __cplusplus
}
#endif
#endif
