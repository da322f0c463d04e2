/* libkoComSec: the communication-security library's exported interface. */
#ifndef ZYN_SECURITY_KOCOMSEC_KOCOMSEC_H
#define ZYN_SECURITY_KOCOMSEC_KOCOMSEC_H

#include "security/kocomsec/kcsbase64.h"
#include "security/kocomsec/kcsconfig.h"
#include "security/kocomsec/kcsdiag.h"
#include "security/kocomsec/kcserror.h"
#include "security/kocomsec/kcskeys.h"
#include "security/kocomsec/kcsocsp.h"
#include "security/kocomsec/kcspipe.h"
#include "security/kocomsec/kcspkcs10.h"
#include "security/kocomsec/kcsx509.h"
#include "security/zyncs/zyncs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The library's export table: each ordinal with its name and function (cast
   to the function's own type before a call), in ascending ordinal order. */
const CsExport *koCSExports(int *count);
/* The function of an ordinal, or null. */
CsExportFn koCSProc(int ordinal);

#ifdef __cplusplus
}
#endif

#endif
