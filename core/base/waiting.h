/* Waiting functions of the static core: pauses of seconds or milliseconds
   and the host-name look-up retried while the resolver fails for the time
   being.  The look-up hands out the resolver's static entry: one thread at
   a time. */
#ifndef ZYN_CORE_BASE_WAITING_H
#define ZYN_CORE_BASE_WAITING_H

#include <netdb.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sleeps that many seconds (0 or less: not at all).  0. */
int lpwait(short seconds);
/* Sleeps that many milliseconds, at most 32767 (0 or less: not at all).  0. */
int lpwait_ms(short milliseconds);
/* Looks the host name up; while the resolver answers "try again" it pauses
   11 ms, 12 ms ... and tries again, at most 101 times.  The resolver's host
   entry (valid until the next look-up), or null when it still fails or the
   name is null. */
struct hostent *lpwait_gethostbyname(const char *host);

#ifdef __cplusplus
}
#endif
#endif
