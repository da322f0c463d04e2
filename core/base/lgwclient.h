/* Log-gateway client: the process's one TCP connection to the log gateway and
   the framed messages (LGWMSG) sent on it.  Process-wide state, one thread at
   a time; not re-entrant. */
#ifndef ZYN_CORE_BASE_LGWCLIENT_H
#define ZYN_CORE_BASE_LGWCLIENT_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One message on the stream to the gateway.  Every field is a byte, so the
   record has no padding; the client writes the bytes at these offsets:

   offset size content
   0      1    '~' (0x7E)
   1      1    total length, head included: 9 + payload length (9..255)
   2      4    sending time in seconds since 1970 UTC, least significant
               byte first
   6      1    sender letter given when the connection was opened
   7      1    kind: 'L' log text, 'D' database-log record, 'P' panel record,
               'Q' line message, or the caller's letter
   8      1    1
   9      n    payload (no terminator, no padding; the next message follows) */
typedef struct LGWMSG {
  unsigned char tilde;
  unsigned char length;
  unsigned char time[4];
  unsigned char sender;
  unsigned char kind;
  unsigned char one;
  unsigned char payload[246];
} LGWMSG;

#define LGWMSG_HEAD_SIZE 9
#define LGWMSG_MAX_PAYLOAD 246 /* so that the length byte never wraps */
#define LGWMSG_MAX_TEXT 2000   /* a text given without length is cut here */
#define RPW_DEFAULT_PORT 2956

/* Result codes (a base plus the Winsock number of the socket error where
   marked "+ error"). */
#define RPW_ERR_NULL_DATA 99           /* null data or a negative length */
#define RPW_ERR_STARTUP 3200000        /* socket library cannot start (never on this platform) */
#define RPW_ERR_SOCKET 3300000         /* + error: socket cannot be created */
#define RPW_ERR_LOCALHOST 3500000      /* + error: "localhost" cannot be resolved */
#define RPW_ERR_HOST 3600000           /* + error: gateway host cannot be resolved */
#define RPW_ERR_PORT 3700000           /* PORT reads as 0 (or lies outside 1..65535) */
#define RPW_ERR_CONNECT 3900000        /* + error: connect failed (refused after the retries) */
#define RPW_ERR_NOT_CONNECTED 4000000  /* rpwwrq without an open connection */
#define RPW_ERR_REOPEN 4300000         /* reopen after a closed connection failed */
#define RPW_ERR_NONBLOCK 4500000       /* + error: non-blocking mode cannot be set */
#define RPW_ERR_SHUTDOWN 4800000       /* + error: shutdown failed */
#define RPW_ERR_NOMEM 4900000          /* no memory for the send buffer */
#define RPW_ERR_UNWRITABLE 7400000     /* socket stayed unwritable for the whole waiting limit */
#define RPW_ERR_CLOSED 13100000        /* closed by the gateway, or a send stopped after a part */
#define RPW_ERR_WAIT 13200000          /* + error: waiting for writability failed */
#define RPW_ERR_SEND 13300000          /* + error: send failed */

/* Opens the connection to the gateway at SERVER:PORT of the environment file
   (PORT default 2956; SERVER default this host's name, else "localhost").
   retries: how often a refused connect is tried again, one second apart (the
   monitor 10, the call interface 1, the communication process and the
   transmitter 0).  env_file: when not null, set as ZYNENV first.  value: kept
   for reopening only.  sender: its low byte heads every message.  All three
   are kept for reopening.  With LOGINDB 2 (read once per process) no
   connection is made and 0 is returned.  An open connection is closed
   first.  0 or one of the codes above (3900000 + 10061 after the retries of
   a refused connect), or the stop events' or parameter service's code. */
ZYN_NODISCARD int rpwopq(short retries, const char *env_file, short value, int sender);

/* Shuts down the sending direction and closes the connection.  0 also when
   none is open; 4800000 + error when the shutdown failed (the socket is
   closed all the same). */
ZYN_NODISCARD int rpwcl_close(void);

/* Sends one message.  length 0: data is a NUL-terminated text, cut to 2000
   characters, kind 0 sends 'L'.  length > 0: data holds length bytes sent as
   they are, with the kind as given (0 included).  The payload travels in
   pieces of at most 246 bytes, each a whole LGWMSG (a text is never split
   inside a UTF-8 sequence).  Before sending, a socket that has become
   readable (the gateway closed or reset it) is closed and opened once more
   with the kept arguments; 4300000 when that fails.  A send that stops after
   writing part of a piece closes and reopens the connection so that the
   stream stays framed; the error of the send is returned.
   0 sent; 0 with LOGINDB 2 (nothing is sent); 4000000 when no connection is
   open (never opened, closed, or a failed reopen); 99 null data; 4900000;
   the codes of SendLGWBuffer. */
ZYN_NODISCARD int rpwwrq(const char *data, int length, char kind);

/* Writes length bytes of a framed message to sock: 13100000 when the socket
   is readable (closed by the peer) before writing, 13300000 + error when a
   send fails, 13100000 when a send stops with an error after a part, waits
   up to one second at a time for writability on would-block (13200000 +
   error when the wait fails, 7400000 when 5 such waits have timed out).  Never
   raises SIGPIPE.  0 when everything was written. */
ZYN_NODISCARD int SendLGWBuffer(int sock, const char *bytes, int length);

/* base + the Winsock number of the calling thread's last socket error. */
int rpwcl_wsa_error(int base);

#ifdef __cplusplus
}
#endif
#endif
