/* The delivery command ("IZ") of a received file: choice of the receive
   entry, the hand-over of a file with a processed-file header to the
   post-processing service, the delivery to the target, the redo-log line
   and the end of the delivery.  The monitor's thread only. */
#ifndef ZYN_SERVER_MON_MONDELIVER_H
#define ZYN_SERVER_MON_MONDELIVER_H

#include "server/mon/monhdr.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result of a run that handed the file to the post-processing service. */
#define IZ_HANDED_OVER 786756

/* rpmiz (delivery's command number text): 0 delivered (end_cmd pushed);
   IZ_HANDED_OVER the job file was written and the delivery waits in "c"
   with DSNTEMP naming the service's output; 99 a failure (the delivery is
   held, rescheduled after DTCOPY, or left claimed for the dispatcher to
   hold). */
ZYN_NODISCARD int rpmiz(const char *params);

#ifdef __cplusplus
}
#endif
#endif
