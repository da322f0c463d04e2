/* The delivery command ("IZ") of a received file: choice of the receive
   entry, the delivery to the target, the redo-log line and the end of the
   delivery.  The monitor's thread only. */
#ifndef ZYN_SERVER_MON_MONDELIVER_H
#define ZYN_SERVER_MON_MONDELIVER_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the header check of a received file. */
#define IZ_NO_HEADER 47110001  /* the file carries no processed-file header */
#define IZ_BAD_HEADER 47110002 /* the header cannot be read */
/* ERRORCODE of a delivery whose file needs the post-processing service. */
#define IZ_ERR_NEEDS_SP 94

/* rpmiz (delivery's command number text): 0 delivered (end_cmd pushed);
   99 a failure (the delivery is held, rescheduled, or left claimed for the
   dispatcher to hold). */
ZYN_NODISCARD int rpmiz(const char *params);

#ifdef __cplusplus
}
#endif
#endif
