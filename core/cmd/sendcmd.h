/* The SEND command: new send entries (checks, recipients, rows, the
   serialisation chain) and the changes of an existing one (delete, hold,
   release, priority).  Runs in the caller's process with the user-command
   state of zyncmd; one thread at a time. */
#ifndef ZYN_CORE_CMD_SENDCMD_H
#define ZYN_CORE_CMD_SENDCMD_H

#include <stdint.h>

#include "core/base/cmdlang.h"
#include "core/base/msgcat.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* SEND handler (reply: an LPMSGTEXT).  Option /C (or none) creates a send
   entry; /D /H /R /I /L change one named by CMDID or by DSN and its one
   recipient group.  0 success; 99 a refusal that wrote its reply; 12 a
   delete request pending already (CMD_ALREADY_ENDED); other codes of the
   services are passed on (zyncmd then writes CMD_ERROR). */
ZYN_NODISCARD int32_t rpusnd(CMDITEMS *items, void *reply);

/* Makes uid the sender user of every send entry this process creates from
   now on (null clears it).  At most 20 characters are kept.  0. */
int rpusnd_set_sender_user(const char *uid);

/* The sender user set by rpusnd_set_sender_user, or null. */
const char *rpusnd_sender_user(void);

/* Checks that the current user may change send entry cn with option letter
   (D H I L R, or another letter for the check alone, as RECEIVER does) and
   finds the send job the change must go to.  0 with *sk the send job's
   number, or 0 when the change applies to the send entry itself; 99 after
   the reply RECEIVER_NOT_FOUND, INSUFF_PRIV, DB_ERROR or CANNOT_PROCESS.
   cmd is the command word the replies name. */
ZYN_NODISCARD int rpusnd_check_access(LPMSGTEXT *reply, const char *cmd, char letter, int32_t cn, int32_t *sk);

/* A new command number drawn from LC inside a transaction bracket of its
   own, retried until the value read back is the value written.  0 (the
   table layer ends the process when LC cannot be read or written). */
int rpusnd_new_cn(int32_t *cn);

#ifdef __cplusplus
}
#endif
#endif
