/* Detail lines of the user-command replies: a line added below a reply (by
   zyncmd_msg_line) that says what exactly was wrong: where a command line
   fails to parse, the rule a refused value breaks.  One thread at a time. */
#ifndef ZYN_CORE_CMD_CMDDETAIL_H
#define ZYN_CORE_CMD_CMDDETAIL_H

#include <stdint.h>

#include "core/base/cmdlang.h"
#include "core/base/msgcat.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Adds the rule that values of keyword of command cmd (upper case) follow
   (UTILS/PARM_RULE: a station id of 1 to 16 characters, a virtual file
   name of 1 to 26 characters ...) below the reply; nothing for a keyword
   without such a rule.  Always 0. */
int zyncmd_parm_rule(LPMSGTEXT *reply, const char *cmd, const char *keyword);

/* Adds what is wrong with the positional parameter opt of command cmd
   where an option was expected: a keyword=value that belongs inside the
   parentheses of the command's group, or a keyword the command does not
   have (with the ones it has), or an option without its leading '/'.
   Nothing for a null opt or one that begins with '/'.  Always 0. */
int zyncmd_option_detail(LPMSGTEXT *reply, const char *cmd, const char *opt);

/* The definition text of user command name (upper case), null for none. */
const char *zyncmd_definition(const char *name);

#ifdef __cplusplus
}

/* Adds the place where the parse of a line failed (fault, as the parser
   recorded it right after the line's rpxcie: later parses, such as the
   first load of the environment file, record their own) with what is wrong
   there: an unknown command and the commands there are (commands), a
   keyword the command does not have and the ones it has, a parenthesis
   never closed, a keyword without value, too many or too few positional
   parameters.  definition is the command table's definition text of the
   command the line names, null when it names none.  Nothing when the fault
   is not that of result rc.  Always 0. */
int zyncmd_parse_detail(LPMSGTEXT *reply, int rc, const RpxciFault &fault, const char *definition,
                        const char *commands);
#endif
#endif
