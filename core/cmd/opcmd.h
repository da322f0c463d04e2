/* The user commands OPCMD (queue an operator command for the monitor),
   LISTPARM (one parameter's value as the reply) and PRINT (refuses every
   form).  Handlers of the user-command table; one thread at a time. */
#ifndef ZYN_CORE_CMD_OPCMD_H
#define ZYN_CORE_CMD_OPCMD_H

#include <stdint.h>

#include "core/base/cmdlang.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest operator-command text (column TEXTOK). */
#define OPCMD_TEXT_MAX 254
/* Origin recorded in the OK rows that OPCMD writes. */
#define OPCMD_CID "ZYNBAT"

/* OPCMD CMD='text': privilege A or O; the text is queued as an OK row and a
   KT row of type OK ("qn", priority OKPRIO) in one transaction, and the
   monitor is woken.  0 (reply CMD_EXECUTED "OPCMD"); 99 with the replies
   MISSING_PARM, INSUFF_PRIV or PARM_ERR (a text over 254 characters); 99
   without a reply when nothing could be queued (the monitor is then not
   woken).  No implicit start. */
ZYN_NODISCARD int32_t zyncmd_opcmd(CMDITEMS *items, void *reply);

/* LISTPARM name: privilege A or O; the reply is the bare value of the
   parameter (class 'I').  0; 99 with INSUFF_PRIV or MISSING_PARM; the
   parameter service's result with PARM_ERR when it cannot list the name;
   12 with PARM_ERR when no parameter of that name was listed. */
ZYN_NODISCARD int32_t zyncmd_listparm(CMDITEMS *items, void *reply);

/* PRINT x: 99 with CMD_INV_QUAL for an option, else SYNTAX_PRINT. */
ZYN_NODISCARD int32_t zyncmd_print(CMDITEMS *items, void *reply);

#ifdef __cplusplus
}
#endif
#endif
