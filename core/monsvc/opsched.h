/* Scheduled and repeated operator commands: the operator command opcmd and
   make_OK, which queues an operator-command row pair for a given time.
   The monitor's thread only. */
#ifndef ZYN_CORE_MONSVC_OPSCHED_H
#define ZYN_CORE_MONSVC_OPSCHED_H

#include <stdint.h>

#include "core/base/cmdlang.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Stores text as an OK row (a new command number, the current origin, CPID
   0) with its KT row (type "OK", "qn", priority OKPRIO, DTSCHEDULE
   schedule) in one transaction bracket.  0, or the result of the first
   failing step (a text over 254 characters: 99, nothing stored). */
ZYN_NODISCARD int make_OK(const char *text, const char *schedule);

#ifdef __cplusplus
}

namespace zyn::mo {

/* opcmd DSN= CMD= TIME= REPEAT=: at TIME, stores itself (without TIME) for
   that time; otherwise runs CMD and the command file now and, with REPEAT,
   stores itself for the next run. */
int32_t opcmd(CMDITEMS *items, void *reply);

}  // namespace zyn::mo
#endif
#endif
