/* The user command RECEIVER: withdraws one recipient from a send request
   that has not produced a send job yet.  One thread at a time. */
#ifndef ZYN_CORE_CMD_RECEIVER_H
#define ZYN_CORE_CMD_RECEIVER_H

#include <stdint.h>

#include "core/base/cmdlang.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Handler of "RECEIVER: 1 CMDID SID UID" with the option /D (for example
   /DELETE).  0 (the recipient row is marked deleted); 99 after a refusal
   written into the reply; the access check's result; the update's code. */
ZYN_NODISCARD int32_t zyncmd_receiver(CMDITEMS *items, void *reply);

#ifdef __cplusplus
}
#endif
#endif
