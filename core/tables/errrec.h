/* Error records: the last error of a command (FK row) or of a partner
   station (FS row), stored with a text in the message language, and read
   back as an ERRINFO record.  Process-wide state (the session-connected flag,
   the nesting depth of the message formatting), one thread at a time. */
#ifndef ZYN_CORE_TABLES_ERRREC_H
#define ZYN_CORE_TABLES_ERRREC_H

#include <stdarg.h>
#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The last error as callers get it. */
typedef struct ERRINFO {
  int32_t ERR;
  int32_t ERRNO;
  int32_t ERRTYPE;
  char DTCREATED[20];  /* local date text */
  char ERRMSG[256];    /* the first 255 characters of the stored text */
} ERRINFO;

/* Records an error of command cn, replacing its previous FK row.  ERR is the
   error, ERRNO the detail; the text is the built-in text of the error (of
   the detail when it lies in 2000200..2000299), else the catalogue message
   name of group formatted with the nargs arguments that follow (then a 0),
   else empty.  Error 1 stores the detail as ERR.  Returns the insert's code
   (0, or the table layer's code). */
ZYN_NODISCARD int rperrSetCommandErrorEx(int32_t cn, int32_t error, int32_t detail, const char *group, const char *name,
                           short nargs, ...);
ZYN_NODISCARD int rperrSetCommandError(int32_t cn, int32_t error, int32_t detail);
/* As above for the FS row of station sid, the delete and the insert inside
   one transaction bracket (undone when the insert fails and no caller's
   bracket was open); error 100000001 stores the detail as ERR.  While the
   session is connected, the protocol trace is marked as failed first. */
ZYN_NODISCARD int rperrSetStationErrorEx(const char *sid, int32_t error, int32_t detail, const char *group, const char *name,
                           short nargs, ...);
ZYN_NODISCARD int rperrSetStationError(const char *sid, int32_t error, int32_t detail);
/* Formats catalogue message name of group in LANGUAGE as "<class>: <text>"
   (the text at most 241 characters, with the date in front when the system
   parameter CNSMSGS holds "T") into out (at most size - 1 characters and a
   NUL).  0, or 99 when the message cannot be formatted, the time cannot be
   had, or the call nests three deep. */
ZYN_NODISCARD int rperrGetErrorMessage(char *out, int size, const char *group, const char *name, short nargs, ...);
ZYN_NODISCARD int rperrGetErrorMessageV(char *out, int size, const char *group, const char *name, short nargs, va_list *args);
/* The last error of a running command: its FK row, or for a send entry or
   send job the FS row of the partner station when that error is newer (see
   errrec.cpp).  0 with *info filled, or 24200000 (no record, or the command
   has ended). */
ZYN_NODISCARD int rperrGetCommandError(int32_t cn, ERRINFO *info);
/* The FS row of sid: 0 with *info filled, or the read's code (24200000 when
   there is none). */
ZYN_NODISCARD int rperrGetStationError(const char *sid, ERRINFO *info);
/* The session-connected flag (0 at start). */
void rperr_set_connected(void);
int rperr_is_connected(void);

#ifdef __cplusplus
}
#endif
#endif
