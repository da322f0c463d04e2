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

/* Each: 0 done; 99 a required value could not be read or written (logged
   as FUNCTION_FAILED); ec_SK also 90 when the originator cannot be read. */
ZYN_NODISCARD int ec_SE(void);
ZYN_NODISCARD int ec_SK(void);
ZYN_NODISCARD int ec_IE(void);
ZYN_NODISCARD int ec_IZ(void);

#ifdef __cplusplus
}
#endif
#endif
