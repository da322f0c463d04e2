/* The monitor services of other modules of this folder that the command-end
   handling and the due-command selection call: the monitor log, the
   internal command stack, the cleanup's deletion of a command and its
   search for old incoming files, the post-processing results (their own
   headers), the process check with the route cache, the follow-up jobs
   and the transfer statistics.  Private to core/monsvc. */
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

#endif
