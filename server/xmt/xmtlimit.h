/* The transmitter's station data and session limits: the station data
   cache, the limit entry of each station (parallel sessions, start delay
   that grows after failed sessions), the accounting of the sender sessions
   this transmitter started, and the failed-attempt handling of a station's
   ready commands.  Process-wide state of the single-threaded transmitter. */
#ifndef ZYN_SERVER_XMT_XMTLIMIT_H
#define ZYN_SERVER_XMT_XMTLIMIT_H

#include <stdint.h>

#include "server/xmt/xmtpipe.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Most stations with a limit entry. */
#define MAX_SID_INFO 5554

/* getprot codes. */
#define GETPROT_GET 0
#define GETPROT_FLUSH 1

/* getprot (code, protocol char[3], FLAGSUSPND, station id, PRIORITY,
   AUTODIAL char[3], EERP_OUT char[12], DELAY, PSESSIONS): code 0 gives the
   station's first NK row (PSESSIONS below 0 read as MAXSENDERS) and its
   partner's EERP_OUT, from the cache or read once; code 1 empties the cache
   and marks every limit entry for a refresh of PSESSIONS and DELAY at the
   station's next ready command (the other arguments may be null).  0, or
   the database code of the read (nothing is cached then). */
ZYN_NODISCARD int getprot(int code, char *protocol, int16_t *flagsuspnd, const char *sid, int16_t *priority,
                          char *autodial, char *eerp_out, int32_t *delay, int32_t *psessions);

/* Makes the station's limit entry when it has none (at most MAX_SID_INFO);
   an entry marked by a flush takes the new PSESSIONS and DELAY, keeping its
   running sessions and its error count. */
void store_sid_info(const char *sid, int32_t psessions, int32_t delay);

/* 1 when no session to the station may start now: more sessions than
   MAXSENDERS, the station's PSESSIONS not above its active-session rows in
   the whole system or its sessions of this transmitter, or its start delay
   not yet passed since the latest start or connection (the wake-up time is
   then set to that moment); else 0. */
int max_session_reached(const char *sid);

/* 1 when fewer senders than MAXSENDERS run. */
int sender_available(void);
/* 1 when at least one sender runs. */
int sender_active(void);
/* A sender was started for command cn: the session is counted. */
void sender_started(int32_t cn, const xmt_event *ev);
/* A sender ended (the event of its end): the session is freed and its
   exit code decides the station's delay and its commands' fate. */
void sender_ended(const xmt_event *ev);

void session_started(const char *sid, int32_t pid);
void session_ended(const char *sid, int32_t pid, int32_t exit_code);

/* Treats the station's unhandled ready send jobs of the current pass as
   failed attempts.  0. */
int reschedule_cmds(const char *sid);
/* Counts a send attempt of cn and runs its job starts: the job starts'
   result (1234 when a job was started), or the database code. */
ZYN_NODISCARD int start_err_job(int32_t cn);

#ifdef __cplusplus
}

#include <string>

namespace zyn::xmt {

// The limit entry of a station as the tests look at it.
struct SidInfo {
  std::string sid;
  int32_t psessions = 0;
  int32_t delay = 0;
  int32_t base_delay = 0;
  int32_t consecutive_errors = 0;
  int32_t current_sessions = 0;
  int32_t last_start = 0;
  bool refresh = false;
};

// The entry of sid, or null.
const SidInfo* sid_info(const std::string& sid);
// Sessions of this transmitter and active senders.
int session_count();
int active_senders();
// The delay in seconds after n consecutive failures: the parameter DTCONNnn,
// or the nearest lower one that exists, else one minute.
int32_t connect_delay(int32_t n);
// Forgets every entry, session and cached station (a fresh transmitter).
void limits_reset();

}  // namespace zyn::xmt
#endif
#endif
