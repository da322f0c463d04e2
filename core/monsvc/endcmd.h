/* Direct command end inside the monitor: rpmecp asks for an end (pushing
   the internal command "end_cmd"), a requeue or a delete; rpmeci is the
   handler of "end_cmd".  The monitor's thread only. */
#ifndef ZYN_CORE_MONSVC_ENDCMD_H
#define ZYN_CORE_MONSVC_ENDCMD_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* rpmecp (cn, request, deletedby, xiddeleted); only the first letter of
   request counts:
     "e"  pushes "end_cmd" with the command's PRIORITY and its number as the
          parameter text; 0, or 99 after FUNCTION_FAILED.
     "q"  requeue: STATUS "qn" and DTSCHEDULE now plus one minute; 0 (also
          when the row does not exist; a failed write is traced).
     else rpxec (cn, the letter, deletedby, xiddeleted); its 12 (a request
          is pending) is logged as UTILS CMD_ALREADY_ENDED and becomes 0. */
ZYN_NODISCARD int rpmecp(int32_t cn, const char *request, const char *deletedby, const char *xiddeleted);

/* rpmeci (params): handler of "end_cmd"; params is the decimal command
   number (cut to 11 characters).  Marks the command "en", runs the chain and
   end work, reschedules a command with ERRORCODE 998 by DTCONN01, applies
   the closing rule and logs CMD_TERMINATED.  0 ended (also rescheduled);
   99 after FUNCTION_FAILED when a required value cannot be read or
   written. */
ZYN_NODISCARD int rpmeci(const char *params);

#ifdef __cplusplus
}
#endif
#endif
