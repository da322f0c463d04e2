/* Command-end handling of the monitor (execEC): the end or delete of a send
   entry, send job, incoming file, delivery or end-to-end response that
   another process requested with rpxec.  The monitor's thread only. */
#ifndef ZYN_CORE_MONSVC_CMDEND_H
#define ZYN_CORE_MONSVC_CMDEND_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* rpmec (params): handler of the internal command "execEC"; params is the
   decimal number of the EC command.  Marks the referenced command ended
   ("en") or deleted ("dn"), runs the serialisation chain, the end work of
   its type, the removal of temporary files, the counters and statistics,
   applies the closing rule (delete at once with CMDDELETE; incoming files
   and deliveries whose partner's EERP_OUT is "HOLD" or "HOLDIMMED" wait in
   "wn" until the end of their end-to-end response), logs CMD_TERMINATED and
   removes the EC command.  0 handled (also when the command could not be
   marked, or when the end of an end-to-end response waits and the EC
   command was rescheduled five minutes ahead); 99 failure (the EC command
   is then rescheduled five minutes ahead, or held with ERRORCODE 99 for an
   unknown request letter, so that it never stays taken). */
ZYN_NODISCARD int rpmec(const char *params);

/* The partner-parameter service of the communication process (code 13:
   EERP_OUT of a station into out, at least 11 bytes), installed by the
   program at start-up.  Until one is installed (or after null), EERP_OUT
   comes from the station's OP row, an empty column from the parameter
   EERP_OUT. */
typedef int (*rpm_partner_param_fn)(int code, const char *sid, char *out);
void rpm_set_partner_param(rpm_partner_param_fn fn);

#ifdef __cplusplus
}
#endif
#endif
