/* The user commands RESENTR (resident receive entries, table RE) and SENDJOB
   (job-start entries, table JS): versioned entries, created, updated and
   deleted through their command rows.  One thread at a time. */
#ifndef ZYN_CORE_CMD_RESENTR_H
#define ZYN_CORE_CMD_RESENTR_H

#include <stdint.h>

#include "core/base/cmdlang.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Handler of "RESENTR: 0-1 ACCOUNT COMMENT DISP DSN DSNNEW JOB LUID REPLACE
   SID TSTAMP UID VFTYP CODETRANS CODETABLE FLAGCOMP FLAGCRYP" (options /C,
   /D, /U; none: create).  0; 99 after a refusal written into the reply; the
   run-mode read's or the command number's code without a reply. */
ZYN_NODISCARD int32_t zyncmd_resentr(CMDITEMS *items, void *reply);
/* Handler of "SENDJOB: 0-1 VDSN UID SIDSENDER SID ATTEMPTS JOB COMMENT":
   the same shape for job-start entries; privilege A or O for every action;
   a bad ATTEMPTS gives the conversion's code (24) without a reply. */
ZYN_NODISCARD int32_t zyncmd_sendjob(CMDITEMS *items, void *reply);

/* 1 when path (made absolute) lies inside one of the current user's own
   directories: the home directory of the user's account and the user's
   inbox and outbox under USRDAT; else 0.  A path that does not exist yet is
   judged by its directory. */
ZYN_NODISCARD int zyncmd_own_path(const char *path);

#ifdef __cplusplus
}
#endif
#endif
