/* User notifications: a catalogue message about an ended send entry or a
   delivery becomes a notification row (BB) with a command of type BB, which
   the monitor hands to the user-message exit.  The monitor's thread only. */
#ifndef ZYN_CORE_MONSVC_NOTIFY_H
#define ZYN_CORE_MONSVC_NOTIFY_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* rpmcbb (originating command, message name of group MONITOR, nargs, the
   message's arguments, then a 0): when BBCREATE is set and the command came
   from a user ("user: " originator, or a delivery with a non-blank UID),
   inserts in one transaction the BB row (text cut to 254 characters) and its
   KT row (type BB, priority BBPRIO, "qn").  0 created or nothing to do; 99
   failure (FUNCTION_FAILED; a failed KT insert rolls back). */
ZYN_NODISCARD int rpmcbb(int32_t cn_orig, const char *name, int nargs, ...);

/* rpmcbb_hold (on): with on set, rpmcbb keeps the notifications it makes
   (their numbers drawn, nothing inserted) until rpmcbb_store_held inserts
   them; with on 0 they are inserted at once again.  Either drops what is
   kept. */
void rpmcbb_hold(int on);

/* rpmcbb_store_held: inserts the kept notifications (BB and KT rows) in the
   caller's bracket, or in a bracket of its own when none is open; 0, or 99
   (FUNCTION_FAILED; the caller's bracket then rolls back). */
ZYN_NODISCARD int rpmcbb_store_held(void);

/* rpmbb (params): handler of "execBB"; params is the BB command's number.
   Hands the text to the user-message exit (zynums); success ends the
   command (BB_DONE), a failure of the exit leaves it (BB_FAILED).  0, or 99
   when the row cannot be read or the end cannot be requested. */
ZYN_NODISCARD int rpmbb(const char *params);

#ifdef __cplusplus
}
#endif
#endif
