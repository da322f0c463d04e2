/* The name of the log gateway's presence event, shared by the gateway, which
   holds the event while it runs, and the monitor, which looks for it.
   Stateless; thread-safe once the environment service has loaded. */
#ifndef ZYN_SERVER_LGW_LGWNAME_H
#define ZYN_SERVER_LGW_LGWNAME_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LGW_EVENT_NAME_SIZE 256  /* a name holds at most 254 characters */
#define LGW_NAME_TOO_LONG 99

/* Fills name (LGW_EVENT_NAME_SIZE bytes) with "zynLogEvent/<DB>/lgw", every
   ':' of it replaced by 'q' and every '\' by '/'; db_dir (when not null,
   LPENV_VALUE_SIZE bytes) receives the database directory as read, where
   the event's object lives.  0; the environment service's code for DB; 99
   when the name reaches 255 characters. */
ZYN_NODISCARD int lgw_event_name(char *name, char *db_dir);

#ifdef __cplusplus
}
#endif
#endif
