/* End work per command type: notifications, temporary files, the counters
   that end a parent, the accounting and security exits, the end-to-end
   response of a received file, statistics.  Works on the state of the
   command being ended; the monitor's thread only. */
#ifndef ZYN_CORE_MONSVC_ENDWORK_H
#define ZYN_CORE_MONSVC_ENDWORK_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The accounting record handed to the accounting exit (zynacc). */
typedef struct ACCREC {
  char UID[21];       /* user id, at most 20 characters */
  const char *ACCT;   /* account, or null */
  int64_t CNTBYTE;    /* bytes */
} ACCREC;

/* Marks the command being ended with status ("en" or "dn") and DTDONE
   (empty: now) and, when it is a counted child (a send job that ends, a
   delivery that ends, a forwarding send entry that ends or is deleted),
   adds it to the parent's CNTACKN in the same transaction, so that a child
   in "en" or "dn" has always been counted, and counted once: a child that
   already was ended or deleted is marked again without a count.  The
   parent's row is taken before KT, in the order of every other writer of
   both.  0, the mark's code (not found: no such command), or 99. */
ZYN_NODISCARD int ec_mark(const char *status, const char *dtdone);

/* The effects of an end that must happen once for a command: the user's
   notification (rpmcbb), the accounting exit and the follow-up jobs.
   ec_once (mode) sets how the end work makes them until the next call:
   EC_ONCE_NOW at once (the default); EC_ONCE_HELD kept for the mark: ec_mark
   inserts the notifications in the transaction that marks the command
   ended, and runs the exits after its commit, only when that mark ended
   the command (not when it was ended already: an end that runs again after
   a stop makes none of them twice); EC_ONCE_SKIP not at all (the command
   had ended before this run).  Each call drops what is kept. */
#define EC_ONCE_NOW 0
#define EC_ONCE_HELD 1
#define EC_ONCE_SKIP 2
void ec_once(int mode);

/* Whether the last ec_mark ended the command (it had not ended before). */
int ec_marked_first(void);

/* After the mark: ends the parent of the counted child being ended (with
   "d" for a deleted forwarding send entry, else "e") when its count is
   complete and it has not ended yet.  0, or 99 (FUNCTION_FAILED; the pass
   over half-done ends is then due). */
ZYN_NODISCARD int ec_end_parent(void);

/* A step of a command end that a test may stop the process at: called with
   the step's name ("worked": the end work of a direct end is done, its
   mark not yet; "marked": the mark and count are committed and the exits
   kept for it have run; "made": a split of a received file or a send
   entry has made one delivery, send entry or send job) and the number of
   the command ended or split.  Null (the default): nothing. */
typedef void (*ec_step_hook_fn)(const char *step, int32_t cn);
void ec_set_step_hook(ec_step_hook_fn hook);
void ec_step(const char *step, int32_t cn);

/* Each: 0 done; 99 a required value could not be read or written (logged
   as FUNCTION_FAILED); ec_SK also 90 when the originator cannot be read.
   The child's count and the end of its parent are ec_mark's and
   ec_end_parent's. */
ZYN_NODISCARD int ec_SE(void);
ZYN_NODISCARD int ec_SK(void);
ZYN_NODISCARD int ec_IE(void);
ZYN_NODISCARD int ec_IZ(void);

#ifdef __cplusplus
}
#endif
#endif
