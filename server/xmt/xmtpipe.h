/* The transmitter's wait queue: its command pipe, the wait table of child
   processes and listeners' stop-listening events, the decoding of one
   wake-up into an event record, and the event loop that hands events to
   their handlers.  Process-wide state of the single-threaded transmitter. */
#ifndef ZYN_SERVER_XMT_XMTPIPE_H
#define ZYN_SERVER_XMT_XMTPIPE_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the wait table: slot 0 the pipe, slots 1 to 63 children. */
#define XMT_SLOTS 64

/* Results of the queue. */
#define RPTRDQ_RC_EMPTY_QUEUE 10200000 /* nothing there (not an error) */
#define RPTQ_E_FAIL 99
#define RPTQ_E_PIPE_CREATE 10000000   /* + errno: the pipe cannot be made */
#define RPTQ_E_READ 10400000          /* + errno: a pipe read failed */
#define RPTQ_E_NO_HANDLE 10500000     /* a signalled slot holds no handle */
#define RPTQ_E_RELEASE 10600000       /* + errno: a released slot cannot be reset */
#define RPTQ_E_WAIT 11000000          /* + errno: the wait failed */

/* What woke the wait (filled by rptrdq; the start functions use it to pass
   station and protocol in and the started pid out). */
typedef struct xmt_event {
  int32_t pid;       /* ended sender, or the started process */
  int32_t exit_code; /* of the ended process */
  char station[17];  /* a sender's partner station */
  char protocol[3];  /* protocol letter of the process to start */
  int16_t sender_ended;
  int32_t iflg_x25rcv_terminated;
  int32_t iflg_tcprcv_terminated;
  int32_t iflg_tcprcv_stoppedlisten;
  int32_t iflg_x25rcv_stoppedlisten;
} xmt_event;

/* The transmitter's two stop flags (once set they stay set) and the last
   command byte that read_queue took from the pipe ('f' for a wake-up by
   time-out; 0 before the first). */
typedef struct xmt_state {
  int16_t stop_immediately;
  int16_t stop_normally;
  char pc_monitor;
} xmt_state;

/* Creates the queue: reads SLEEP, builds the pipe name from DB, opens and
   resets the transmitter's stop and end events, makes the pipe (a FIFO in
   the runtime directory).  0; 99 SLEEP or DB missing or a name too long;
   the stop events' code; 10000000 + errno when the pipe cannot be made. */
ZYN_NODISCARD int rptcqu(void);

/* Registers a started child: handle its process descriptor (pidfd, owned by
   the queue from now on, also on failure), stop_event the listener's
   stop-listening descriptor or -1 (owned likewise).  A child takes two free
   slots' room (a sender uses one).  0, or 99 when fewer than two slots are
   free (the descriptors are closed; the process runs on unwatched). */
ZYN_NODISCARD int rsctl(int handle, int32_t pid, int16_t receiver, int16_t tcp, int16_t x25, int stop_event,
                        int32_t channel);

/* One wait: with flg_wait up to SLEEP seconds (or up to the next wake-up
   time, whichever is sooner), without it only a look.  0 with one event in
   ev or the command byte in *pc_monitor ('f' after a time-out); 10200000
   nothing there (without waiting); or an error code above. */
ZYN_NODISCARD int rptrdq(char *pc_monitor, xmt_event *ev, int16_t flg_wait);

/* One rptrdq with flg_wait, then the handling of that event and of every
   further one already there; heartbeat and pending flush-all on the way.
   0 (10200000 counts as 0) or an error code. */
ZYN_NODISCARD int read_queue(xmt_state *state, int16_t flg_wait);

/* Closes the pipe, the children's descriptors still registered and the
   stop events of this process.  0. */
int rptend(void);

/* 1 when the monitor's unique-process name MONITOR is held, else 0. */
int monitor_running(void);

/* Keeps the earliest of the stored and the given wake-up time (a time
   value; 0 none stored). */
void set_next_wakeup(int32_t t);

/* Cache flushes of the command bytes 'a' (pending request, carried out at
   once the first time, then at most once every 120 seconds), 'n', 'j',
   'p'. */
void flush_all(void);
void flush_st(void);
void flush_js(void);
void flush_pt(void);

/* The lifeline to the monitor that started this process (-1: none): its
   hang-up ends the wait like the command byte 'e', once. */
void xmt_set_owner(int fd);
/* Catches SIGINT and SIGTERM: each only sets a flag, which the next wait
   (rptrdq, waiting or not) takes as the command byte 'e', a second signal as
   's'; a wait under way ends at once.  0 or the errno of a failed
   sigaction (platform/proc/stopsig.h). */
int xmt_catch_stop_signals(void);
/* For tests and the stop: the number of slots in use (1 to 63). */
int xmt_slots_in_use(void);
/* The process descriptor of the registered child pid, or -1. */
int xmt_process_fd(int32_t pid);
/* Every pid registered (each once), for the stop and tests. */
int xmt_registered_pids(int32_t *pids, int max);

#ifdef __cplusplus
}
#endif
#endif
