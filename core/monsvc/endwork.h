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
   already was ended or deleted is marked again without a count.  An
   incoming file that ends gets its end-to-end response (as ec_IE makes it)
   before its mark, so that no stop between the two loses it.  The
   parent's row is taken before KT, in the order of every other writer of
   both.  0, the mark's code (256180: no such command), or 99. */
ZYN_NODISCARD int ec_mark(const char *status, const char *dtdone);

/* A step of a command end that a test may stop the process at: called with
   the step's name ("marked": the mark and count are committed) and the
   command's number.  Null (the default): nothing. */
typedef void (*ec_step_hook_fn)(const char *step, int32_t cn);
void ec_set_step_hook(ec_step_hook_fn hook);
void ec_step(const char *step, int32_t cn);

/* Each: 0 done; 99 a required value could not be read or written (logged
   as FUNCTION_FAILED); ec_SK also 90 when the originator cannot be read.
   The child's count is ec_mark's: these only end the parent when its
   count is complete and it has not ended yet. */
ZYN_NODISCARD int ec_SE(void);
ZYN_NODISCARD int ec_SK(void);
ZYN_NODISCARD int ec_IE(void);
ZYN_NODISCARD int ec_IZ(void);

#ifdef __cplusplus
}
#endif
#endif
