/* The monitor services of other modules of this folder that the command-end
   handling and the due-command selection call: the monitor log, the
   internal command stack, the cleanup's deletion of a command and its
   search for old incoming files, the post-processing results (their own
   headers), the process check with the route cache, the follow-up jobs
   and the transfer statistics, and the one table through which these
   modules call them.  Private to core/monsvc. */
#ifndef ZYN_CORE_MONSVC_PEERS_H
#define ZYN_CORE_MONSVC_PEERS_H

#include <stdint.h>

#include "core/monsvc/cmdstack.h"
#include "core/monsvc/dbclean.h"
#include "core/monsvc/followjob.h"
#include "core/monsvc/monlog.h"
#include "core/monsvc/proccheck.h"
#include "core/monsvc/rpmstat.h"
#include "core/monsvc/spout.h"

#ifdef __cplusplus
namespace zyn::mo {

// The peers that the command ends (cmdend, endcmd, endwork, endstats,
// serialend, notify) and the due-command selection (duecmds) call,
// replaceable as a whole (their checks record the calls instead).
// Defaults: rpmlog, rpmcmd, rpmstat, rpmdcm, rpmdb_spout, rpmgaria,
// checkIE, rpmst, rpmjobs.
struct Peers {
  int (*log)(const char *name, int nargs, ...);
  int (*cmd)(int op, char *name, int16_t *priority, char *params);
  int (*stat)(int16_t direction, int32_t cn, int32_t cn2, const char *uid, const char *vdsn, const char *dsn,
              const char *dtcreat, const char *sidorig, const char *siddest, const char *label, const char *dtend,
              int64_t bytes, int64_t size, const char *format, int32_t sendatt, const char *status,
              const char *delreason, const char *action);
  int (*dcm)(const char *key, void *item, long size);
  int (*spout)();
  int (*garia)();
  int (*check_ie)();
  int (*st)(int operation, int cache, const char *key, void *value);
  int (*jobs)(int32_t cn, int16_t success, int16_t force);
};
const Peers &peers();
// Installs p (null fields keep the defaults); null: the defaults again.
void set_peers(const Peers *p);

}  // namespace zyn::mo
#endif

#endif
