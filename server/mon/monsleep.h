/* The monitor's sleep and wake-up: the wait on its stop event and its
   wake-up semaphore, which other processes release once after they have
   stored work.  The monitor's thread only. */
#ifndef ZYN_SERVER_MON_MONSLEEP_H
#define ZYN_SERVER_MON_MONSLEEP_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Modes of rpxsmn. */
#define MON_SLEEP 1   /* wait up to SLEEP seconds */
#define MON_NOSLEEP 3 /* only poll */

/* Default of the sleep when the parameter SLEEP cannot be read. */
#define MON_SLEEP_DEFAULT 60

/* rpxsmn (mode): MON_SLEEP and MON_NOSLEEP run xwmn_sleep (traced before
   and after); any other mode returns 5. */
ZYN_NODISCARD int rpxsmn(int mode);

/* xwmn_sleep (mode).  The first call creates the wake-up semaphore (named
   as rpx_monwake_name gives it, count 0, at most 20).  Then: 97 when the
   stop event is set (it wins over a wake-up); 0 after one wake-up (one
   count taken) or when the time passed; 99 on the first call when the
   semaphore could not be made (every call then only sleeps, and a stop
   still ends the sleep within 100 ms); the errno of a failed wait. */
ZYN_NODISCARD int xwmn_sleep(int mode);

/* 1 while the semaphore is open. */
int mon_wake_open(void);
/* Closes and removes the semaphore (the end of the run). */
void mon_wake_close(void);

#ifdef __cplusplus
}
#endif
#endif
