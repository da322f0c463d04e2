/* User exits, second part: the defaults of the security, accounting,
   user-message, unknown-user, end-of-transfer and middleware exits.  An
   installation replaces a function with one of the same arguments and
   results.  One thread at a time. */
#ifndef ZYN_CORE_BASE_USEREXIT2_H
#define ZYN_CORE_BASE_USEREXIT2_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The system parameter that lets users without a user row (and, in zynsec,
   names that are no user of the system) in; 0 or missing: refused. */
#define RPXUEX_PARM_ACCEPT_UNKNOWN "ACCEPTUNKNOWNUSER"
/* Refusal of rpxuex_accept_unknown_user. */
#define RPXUEX_REFUSED 99

/* Scripts of the exits, in the program directory (data-set name DSN_PGM). */
#define RPXUEX_ERR_SCRIPT "zynerr.sh"
#define RPXUEX_STARTMW_SCRIPT "zynstartmw.sh"
#define RPXUEX_STOPMW_SCRIPT "zynstopmw.sh"

/* Accounting: 0 for the command types "IZ" and "SK"; any other type prints
   "zynacc (]: unknown command name %s\n" and gives 99. */
ZYN_NODISCARD int zynacc(const char *cmdtype, void *data);

/* Security: may user uid access the data set dsn in access mode (first
   letter: a any, r read, w write, d and u read and write)?  *allowed is 1 or
   0.  The check is made for that user of the system (not for this process):
   by owner, group and mode bits of the file and the user's groups, with
   search access on every directory above it.  A data set that does not
   exist is checked against its directory: search access for r, else write
   and search access (the right to create it there); any access letter is
   then accepted.  A name that is no user of the system is refused, unless
   ACCEPTUNKNOWNUSER is set: this process's own access then decides.  A
   refusal prints "zynsec: called with ... request rejected!" on standard
   output.  0, or 8 for a null argument. */
ZYN_NODISCARD int zynsec(int32_t *allowed, const char *uid, const char *dsn, const char *accessmode);

/* Unknown user: 0 (accepted) when ACCEPTUNKNOWNUSER is set to a non-zero
   value, else RPXUEX_REFUSED. */
ZYN_NODISCARD int rpxuex_accept_unknown_user(const char *user);

/* User message: prints it on standard output; 0. */
int zynums(const char *uid, long length, const char *text);

/* End of a transfer with an error: runs the script zynerr.sh of the program
   directory with the arguments code, text 1 .. text 4 (a null text is
   empty; each text one argument).  The job submission's result; without
   the script (the exit is not used) nothing runs, only a detail trace
   line is written, and the result is the start error of ENOENT. */
ZYN_NODISCARD int zynuee(int32_t code, const char *text1, const char *text2, const char *text3, const char *text4);

/* Restart of node and middleware: traced only; 0. */
int zynRestartNode(void);
int zynRestartMW(void);
/* Start and stop of the middleware: run zynstartmw.sh / zynstopmw.sh of the
   program directory and wait: the script's exit status, or 27200000 + errno
   when it cannot be started. */
ZYN_NODISCARD int zynStartMW(void);
ZYN_NODISCARD int zynStopMW(void);

#ifdef __cplusplus
}
#endif
#endif
