/* Operator commands: the command table of the process and the two entries
   that run operator-command texts, from an OK row (rpmok, the monitor's
   internal command "execOK") or at once (rpmoki).  Process-wide state (the
   table, the origin), one thread at a time. */
#ifndef ZYN_CORE_MONSVC_OPEXEC_H
#define ZYN_CORE_MONSVC_OPEXEC_H

#include <stdint.h>

#include "core/base/lpht.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest origin of a command (column CID of OK). */
#define MCID_OK_MAX 11
/* Origin of the texts run through rpmoki. */
#define MCID_OK_RPMOKI "ZYNCNS"

/* The operator-command table of the process: null until init_cmds has run;
   lives until the process ends. */
extern LPHT *Mp_htb_cmd;
/* Origin of the command being run (up to 11 characters). */
extern char Mcid_ok[MCID_OK_MAX + 1];

/* Handler of "execOK": cn is the command number as decimal text (leading
   digits count; none gives 0).  Reads the OK row, runs its text, logs
   OK_READ and, on a failure, OK_INVALID_SYNTAX, then deletes the KT and OK
   rows (failures only traced).  0; 99 when the table could not be defined
   (nothing run, nothing deleted). */
ZYN_NODISCARD int rpmok(const char *cn);

/* Runs one operator-command text at once with the origin "ZYNCNS", without
   a row.  0; 99 when the table could not be defined.  A call from inside a
   handler (opcmd) runs nested; the outer command's origin is restored when
   it returns. */
ZYN_NODISCARD int rpmoki(const char *text);

/* Defines the 25 operator commands into Mp_htb_cmd in table order.  0, or
   99 (FUNCTION_FAILED) at the first definition that fails; the definitions
   before it stay. */
ZYN_NODISCARD int init_cmds(void);

#ifdef __cplusplus
}
#endif
#endif
