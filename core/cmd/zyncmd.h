/* User-command entry: zyncmd runs one command text of the command language
   in the caller's process, with the implicit start, START and END, the reply
   formatting, the privilege checks and the shared status change of a command
   row.  Process-wide state, one thread at a time; handlers may nest. */
#ifndef ZYN_CORE_CMD_ZYNCMD_H
#define ZYN_CORE_CMD_ZYNCMD_H

#include <stdint.h>

#include "core/base/cmdlang.h"
#include "core/base/msgcat.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Catalogue group of every user-command reply. */
#define ZYNCMD_GROUP "UTILS"
/* Result of a handler that wrote its own refusal. */
#define ZYNCMD_REFUSED 99

/* The command number that the last user command created or selected; 0 at
   the start of every zyncmd. */
extern int32_t zyncmd_last_cn;

/* Runs one command text.  reply is a catalogue record (capacity set by the
   caller); its class letter is a blank before the command runs and, when no
   handler wrote a reply, receives UTILS/CMD_EXECUTED (result 0) or
   UTILS/CMD_ERROR (other results).  The monitor is woken once per command
   (a handler may have done so already).  A text that fails to parse gets
   below CMD_ERROR the place and what is wrong there; a text without a
   command is refused with CMD_EMPTY.  0, a parse result (1 to 7, 99), or
   the handler's result. */
ZYN_NODISCARD int zyncmd(const char *text, LPMSGTEXT *reply);

/* Formats message name of group into reply in the reply language.  The
   arguments follow count as lpmsg takes them, then a 0.  The catalogue's
   result (6: the text was cut to the reply's capacity). */
ZYN_NODISCARD int zyncmd_msg(LPMSGTEXT *reply, const char *group, const char *name, short count, ...);

/* Sets the reply language of the process to the first letter of text (a
   program's language option).  A text that does not begin with a letter
   gives the default back: the user's LANGUAGE column, else the
   environment's LANGUAGE, else "E". */
void zyncmd_set_language(const char *text);

/* Adds message name of group UTILS, formatted in the reply language with
   the arguments (as lpmsg takes them, then a 0), as a new line below the
   text reply holds, so that a reply keeps its first line and gains the
   detail.  A line that does not fit the reply's capacity is cut to it.  0,
   or the catalogue's result (the reply is then unchanged). */
ZYN_NODISCARD int zyncmd_msg_line(LPMSGTEXT *reply, const char *name, short count, ...);

/* The start: run by every handler first while the started flag is clear.
   0; 99 with the reply ZYN_DISABLED or INV_ZYN_USER; else the failing
   service's code. */
ZYN_NODISCARD int zyncmd_start(LPMSGTEXT *reply);

/* Copies the current user's privilege letter (PRIVUSR of the user row, "U"
   when the row cannot be read) into priv (2 bytes).  The result of reading
   the row. */
ZYN_NODISCARD int zyncmd_user_priv(char *priv);

/* rpxpriv, the privilege test of the current user: core/tables/userutil.h. */

/* Changes the status of command cn to status (state letter and mode letter):
   "d..." deleted, "h..." held, "q..." released (a command waiting in its
   serialisation chain only gets HELDBY 'S').  Ended and deleted commands
   are not changed.  Inside one transaction bracket; nothing changes unless
   the whole change is made.  0; 99 no such command, an ended or deleted
   command, an unknown letter; else the database's code. */
ZYN_NODISCARD int zyncmd_set_cmd_status(int32_t cn, const char *status);

/* Prints catalogue message name of group (DBWD when empty) as "%s: %s\n"
   (class, text) on standard output in the language of the database tools.
   0; 99 when the message cannot be had (then printed on standard error). */
ZYN_NODISCARD int rpxpriv_msg_stdout(const char *group, const char *name, short count, ...);

/* The user-command state for the handlers.  Texts stay valid until the
   next zyncmd; none is null. */
int zyncmd_started(void);
const char *zyncmd_user(void);     /* current user, lower case */
const char *zyncmd_lid(void);      /* local station id (parameter LID) */
const char *zyncmd_cmdtime(void);  /* command time, "YYYY/MM/DD HH:MM:SS" */
const char *zyncmd_language(void); /* reply language, "" until taken */

/* Wakes the monitor once for the running command: the end of zyncmd then
   does not wake it again.  The wake-up's result (0, 8, 99). */
ZYN_NODISCARD int zyncmd_wake_monitor(void);
/* The running command asks that the monitor is not woken at its end (it
   stored nothing the monitor must see). */
void zyncmd_skip_wake(void);

/* Handlers of START and END. */
ZYN_NODISCARD int32_t zyncmd_start_handler(CMDITEMS *items, void *reply);
ZYN_NODISCARD int32_t zyncmd_end_handler(CMDITEMS *items, void *reply);

#ifdef __cplusplus
}
#endif
#endif
