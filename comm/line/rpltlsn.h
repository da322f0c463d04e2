/* The transmitter's TCP/IP listener and the login of the calls it takes:
   one process keeps its listening socket for its whole life and serves
   every call in a child process of its own; a call must log in (its SSID
   accepted) within LOGINTIMEOUT seconds of its accept, at most MAXLOGINS
   calls log in at once, a logged-in call is admitted against the channel's
   MAX_IN, and the answers to failed logins from one address are delayed
   once LOGINFAILMAX of them came within a minute.  Process-wide state; one
   thread at a time. */
#ifndef ZYN_COMM_LINE_RPLTLSN_H
#define ZYN_COMM_LINE_RPLTLSN_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Defaults of the login parameters (used where a row is missing). */
#define RPLT_LOGINTIMEOUT_DEFAULT 30
#define RPLT_MAXLOGINS_DEFAULT 8
#define RPLT_LOGINFAILMAX_DEFAULT 5
#define RPLT_LOGINDELAYMAX_DEFAULT 10
/* The window in which failed logins of one address count together. */
#define RPLT_LOGINFAIL_WINDOW_S 60

typedef struct RpltLoginLimits {
  int32_t login_timeout; /* seconds from the accept to the accepted SSID */
  int32_t max_logins;    /* calls logging in at once */
  int32_t fail_max;      /* failed logins of one address in the window before answers wait; 0: never */
  int32_t delay_max;     /* the longest wait of an answer, seconds */
  int32_t max_in;        /* sessions of the channel at once (its MAX_IN); below 1: no limit */
} RpltLoginLimits;

/* Reads LOGINTIMEOUT, MAXLOGINS, LOGINFAILMAX and LOGINDELAYMAX through the
   parameter service, each with its default when it cannot be read (a
   database older than the rows); max_in is set to max_in.  Values below
   their sense are raised: a time limit and MAXLOGINS to 1, the others to 0. */
void rplt_login_limits(RpltLoginLimits *out, int32_t max_in);

/* Serves calls on the listening socket lsock (bound, not yet listening)
   until the transmitter's stop or end request, the end of the transmitter
   that started the process, or an interrupt.  Every accepted call gets a
   child process (fork) in which this function returns 0 with *sock the
   call and the login deadline running; the child has closed lsock and
   holds no descriptor of its siblings.  A call beyond MAXLOGINS calls that
   are logging in is closed at once.  In the listener the function returns
   only at its end: 97 (a stop, the children were waited for, bounded, and
   then terminated), 99 another stop-check result, 2000205 listen failed.
   log_with_db: the process logs through the database and the log gateway,
   which the listener opens only around its own log lines (and the child
   opens anew). */
ZYN_NODISCARD int rplt_serve_calls(int lsock, const RpltLoginLimits *limits, int log_with_db, int *sock);

/* A call from peer (its numeric address) was accepted: its login deadline
   starts now.  The listener's child starts it itself; a process that
   accepted its one call without a listener calls it. */
void rplt_login_begin(const RpltLoginLimits *limits, const char *peer);

/* The login of the call has passed its checks (the partner sid): the
   deadline ends, and the call is admitted against the channel's sessions by
   the listener that serves it.  0 admitted (also without a listener, or
   when the listener does not answer within 5 seconds), 1 refused (the
   channel has MAX_IN sessions); the refusal is logged. */
ZYN_NODISCARD int rplLoginAdmit(const char *sid);

/* A login failed (unknown ODETTE id or wrong password; the answer ESID
   follows): the listener counts it for the caller's address, and the
   answer waits as long as the listener says, at most until the login
   deadline (a stop ends the wait).  1 when the refusal is logged on its
   own, 0 when the listener's burst line counts it. */
ZYN_NODISCARD int rplLoginFailed(void);

/* After a receive that ended with a time-out: 1 (and the line is logged,
   once) when the login deadline has passed, else 0. */
int rplt_login_overdue(void);

#ifdef __cplusplus
}

namespace zyn::rpltlsn {
// Forgets the login of the process (tests).
void reset_for_test();
}  // namespace zyn::rpltlsn
#endif
#endif
