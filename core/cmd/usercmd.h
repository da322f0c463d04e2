/* The user command USER: creates, changes or deletes a user row (table BT)
   and the user's data directories.  One thread at a time. */
#ifndef ZYN_CORE_CMD_USERCMD_H
#define ZYN_CORE_CMD_USERCMD_H

#include <stdint.h>

#include "core/base/cmdlang.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Handler of "USER: 0-1 UID NAME LANGUAGE PRIV PASSWORD USERSID PROFSESS"
   (options /C, /D, /U).  reply is the caller's LPMSGTEXT.  0; 99 after a
   refusal written into the reply; the failing code after DB_ERROR. */
ZYN_NODISCARD int32_t USER(CMDITEMS *items, void *reply);

#ifdef __cplusplus
}
#endif
#endif
