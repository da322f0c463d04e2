/* Operator commands for processes: activate, checkconn, start, stop,
   system, infostatus, and the handlers of the internal commands "startcns"
   and "stopcns" that start and stop push.  The monitor's thread only. */
#ifndef ZYN_CORE_MONSVC_OPPROC_H
#define ZYN_CORE_MONSVC_OPPROC_H

#include <stdint.h>

#include "core/base/cmdlang.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Adds the stop-mode bits of mode to every monitor row (type "M") whose
   MNAME equals host without regard to case ("*": every monitor row); when
   host is this node, the local transmitter reloads its parameters.  0 when
   a row got the bits, 1 when none matched or the rows could not be read. */
ZYN_NODISCARD int rpm_stop_host(const char *mode, const char *host);

/* Handlers of the internal commands "startcns" and "stopcns" (parameter: the
   console id): the console control's start_cns and stop_cns.  Their result. */
ZYN_NODISCARD int rpm_startcns(const char *cid);
ZYN_NODISCARD int rpm_stopcns(const char *cid);

/* Longest run of an operating-system command (seconds). */
#define RPM_SYSCMD_LIMIT 300

#ifdef __cplusplus
}

namespace zyn::mo {

int32_t activate(CMDITEMS *items, void *reply);
int32_t checkconn(CMDITEMS *items, void *reply);
int32_t start(CMDITEMS *items, void *reply);
int32_t stop(CMDITEMS *items, void *reply);
/* system CMD=: runs the text with /bin/sh -c only when the command's
   recorded privilege allows it, waits at most RPM_SYSCMD_LIMIT seconds and
   logs the command and its result. */
int32_t syscmd(CMDITEMS *items, void *reply);
int32_t infostatus(CMDITEMS *items, void *reply);

}  // namespace zyn::mo
#endif
#endif
