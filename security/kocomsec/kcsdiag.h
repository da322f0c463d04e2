/* libkoComSec's diagnostics: its own level beside the levels of libzyncs,
   messages through libzyncs' diagnostic callback, the last error message.
   Process-wide state, one thread at a time.  No call changes errno. */
#ifndef ZYN_SECURITY_KOCOMSEC_KCSDIAG_H
#define ZYN_SECURITY_KOCOMSEC_KCSDIAG_H

#include "security/zyncs/zyncs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The longest message text (a longer one is cut). */
#define KOCS_DIAG_TEXT 4095

/* Installs (removes) libzyncs' diagnostic callback: its result. */
CsError koCSSetDiagCallBack(CsDiagCallback callback);
CsError koCSRemoveDiagCallBack(void);
/* Sets all levels of libzyncs and keeps the low 8 bits as the library's own
   level (initially 0): setDebugLevel's result. */
int koCSSetDiagLevel(unsigned level);
/* Formats a message and sends it through printDiag with an empty unit name
   when level is neither above the library's own level nor above libzyncs'
   level; level 0 (errors) is always sent and also kept as the last message. */
void koCSDiagOutput(int level, const char *format, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 2, 3)))
#endif
    ;
/* The last level-0 message (empty before the first); valid until the next. */
const char *koCSGetLastErrorDiagMessage(void);

#ifdef __cplusplus
}
#endif

#endif
