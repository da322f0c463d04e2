/* The transmitter's children: the start of senders and listeners of the
   communication program, the listener balance per configured TCP/IP and
   X.25 channel with its back-off after line failures, the bookkeeping of a
   listener's stop-listening signal and end, the termination of children
   and the stop requests for them.  Process-wide state of the
   single-threaded transmitter. */
#ifndef ZYN_SERVER_XMT_XMTPROC_H
#define ZYN_SERVER_XMT_XMTPROC_H

#include <stdint.h>

#include "server/xmt/xmtpipe.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Channels per kind. */
#define XMT_MAX_CHANNELS 128
/* A receiver's exit code after it failed to set up its line. */
#define XMT_RC_LINE_SETUP 28

#define RPTP_E_EVENT 10800000    /* + errno: the stop-listening event cannot be made */
#define RPTP_E_REGISTER 10700000 /* a listener's registration failed */
#define RPTP_E_TP 10900000       /* + errno: the TP starter cannot be started */

/* Starts a sender "zyncom /A <station> /E<environment file>" for command cn
   (text) and the station in ev; registers it; ev->pid gets its pid.  0, 99
   environment file or program path missing, the errno of a failed start, or
   99 from the registration (the sender is then ended at once, so that no
   child runs unwatched). */
ZYN_NODISCARD int rptsat(const char *cn, xmt_event *ev);
/* Starts a listener "zyncom /E<env> /P T|X /N <channel> /H <fd>" with a
   fresh stop-listening eventfd that only it inherits.  0 (also when the
   program cannot be started: ev->pid is then 0 and start_tcp counts a
   failed start), 99, 10800000 + errno, 10700000 (the registration failed;
   the listener is ended at once). */
ZYN_NODISCARD int rpttrat(xmt_event *ev, int32_t channel, int32_t receiver_number);
ZYN_NODISCARD int rptxat(xmt_event *ev, int32_t channel, int32_t receiver_number);

/* Brings the listeners of the kind into balance: one listening process per
   channel while the channel's limit allows, a channel whose last listener
   failed to set up its line only after its DTCONNnn delay.  0 or a code. */
int start_tcp(xmt_event *ev);
int start_x25(xmt_event *ev);

/* Reads the channels of the local station into the table: 0 or 99. */
ZYN_NODISCARD int getTcpEntriesFromDb(void);
ZYN_NODISCARD int getX25EntriesFromDb(void);

/* Event handlers of read_queue.  0. */
int tcprcv_ended(const xmt_event *ev);
int x25rcv_ended(const xmt_event *ev);
int tcprcv_stoppedlisten(const xmt_event *ev);
int x25rcv_stoppedlisten(const xmt_event *ev);

/* 1 when a channel of either kind has a running receiver. */
int receiver_active(void);
/* Sends the registered child pid SIGTERM through its process descriptor; its
   end arrives as an event. */
void rptkil(int32_t pid);
/* The children's stop requests: 1 the end event, 2 the stop event.  The
   stop events' code. */
int rptstp(int mode);
/* Starts the SNA transaction-program starter when SNARCV is above 0 and
   SNARoot names its directory (not watched).  0 or 99. */
ZYN_NODISCARD int start_TP(void);

#ifdef __cplusplus
}

#include <string>
#include <vector>

namespace zyn::xmt {

// A channel position as the tests look at it.
struct Channel {
  int32_t channel = 0;
  int32_t iChMaxRcvs = 0;  // 0: no limit
  int32_t iNumActRcvs = 0;  // running: listening or in a session
  int32_t iNumLstRcvs = 0;  // listening
  int32_t listener_pid = 0;
  int32_t last_exit = 0;
  int32_t consecutive_errors = 0;
  int32_t last_end = 0;
};
// The filled positions of a kind ('T' or 'X').
std::vector<Channel> channels(char kind);
// Forgets the channel tables (a fresh transmitter).
void channels_reset();
// Starts program with argv (argv[0] first) as a watched child: the pidfd
// in *pidfd, the pid in *pid; keep_fd, when not -1, is the one further
// descriptor the child inherits.  0 or errno.
int start_child(const std::string& program, const std::vector<std::string>& argv, int keep_fd, int* pidfd,
                int32_t* pid);

}  // namespace zyn::xmt
#endif
#endif
