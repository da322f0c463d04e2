/* Detail lines of the user-command replies: a line added below a reply (by
   zyncmd_msg_line) that says what exactly was wrong: where a command line
   fails to parse, the rule a refused value breaks.  One thread at a time. */
#ifndef ZYN_CORE_CMD_CMDDETAIL_H
#define ZYN_CORE_CMD_CMDDETAIL_H

#include <stdint.h>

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

/* Adds the place where the parse of text failed (the fault the parser
   recorded, result rc) with what is wrong there: an unknown command and
   the commands there are, a keyword the command does not have and the
   ones it has, a parenthesis never closed, a keyword without value, too
   many or too few positional parameters.  definition is the command
   table's definition text of the command text names, null when it has
   none.  Nothing when the recorded fault is not that of rc.  Always 0. */
int zyncmd_parse_detail(LPMSGTEXT *reply, int rc, const char *definition, const char *commands);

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
#endif
#endif
