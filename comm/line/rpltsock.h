/* The socket work of the TCP/IP line driver: listening sockets, connects
   with dial retries, the accept of one call, exact reads, complete writes
   and the close.  Every wait runs in steps of one second, checks the
   transmitter's stop and end events between steps and is bounded by
   OTIMEOUT; an interrupt of the process (its abort flag) ends a wait as a
   stop request does.  IPv4 and IPv6.  Process-wide settings; one thread at a time. */
#ifndef ZYN_COMM_LINE_RPLTSOCK_H
#define ZYN_COMM_LINE_RPLTSOCK_H

#include <stddef.h>
#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results (besides 0, 97 stop and 99). */
#define RPLT_RC_SOCKET 2000201          /* socket creation failed */
#define RPLT_RC_BIND 2000203            /* bind failed or timed out */
#define RPLT_RC_CONNECT 2000204         /* connect failed */
#define RPLT_RC_LISTEN 2000205          /* listen failed */
#define RPLT_RC_ACCEPT 2000206          /* accept failed */
#define RPLT_RC_RECEIVE 2000207         /* poll or recv failed; the partner closed */
#define RPLT_RC_SEND 2000208            /* send failed or timed out */
#define RPLT_RC_HOST 2000209            /* host name or address not resolved */
#define RPLT_RC_NO_PORT 2000210         /* no free port in 20 tries */
#define RPLT_RC_SOCKOPT 2000211         /* setsockopt or non-blocking mode failed */
#define RPLT_RC_CONNECT_TIMEOUT 2000214 /* OTIMEOUT used up while connecting */
#define RPLT_RC_CONNECT_POLL 2000215    /* the connect's poll or socket error failed */
#define RPLT_RC_TIMEOUT 96              /* receive time-out */
#define RPLT_RC_STOP 97                 /* the transmitter asked for stop (or end) */
#define RPLT_RC_OTHER 99                /* another result of the stop check */

/* Ports drawn for a listening socket of port 0. */
#define RPLT_PORT_FIRST 22000
#define RPLT_PORT_LAST 23000

/* Settings given by the driver's connect and the program start. */
void rplt_set_trace_level(int16_t level); /* above 0: error lines, above 1: progress */
int16_t rplt_trace_level(void);
void rplt_set_backlog(int backlog);       /* listen backlog; 1 by the driver */
void rplt_set_otimeout(int16_t seconds);  /* budget of every wait; 600 until set */
int16_t rplt_otimeout(void);

/* The login deadline of an accepted call, in milliseconds of the monotonic
   clock (rplt_monotonic_ms); 0 clears it.  While it is set, a receive that
   has not got its bytes by then ends with 96 and a send that cannot go out
   by then with 2000208, however busy the line was before: the time a caller
   may take to log in is counted from its accept, not per read. */
void rplt_set_deadline(int64_t monotonic_ms);
int64_t rplt_deadline(void);
/* Milliseconds of the monotonic clock. */
int64_t rplt_monotonic_ms(void);
/* Sends every write of sock at once (TCP_NODELAY), as for every call: an
   OFTP command goes out as one frame.  A failure is traced (it costs only
   speed). */
void rplt_send_at_once(int sock);

/* Creates a listening socket bound to address (a host name or a numeric
   IPv4 or IPv6 address; empty: the host's own name) and *port with address
   reuse; a port in use is tried again every 500 ms for up to OTIMEOUT
   seconds.  *port 0: a free port from 22000 to 23000 is drawn (20 tries)
   and written back.  0 with *sock, 97 never (a stop ends with 2000203),
   2000201, 2000203, 2000209, 2000210, 2000211. */
ZYN_NODISCARD int create_socket(int *sock, const char *address, uint16_t *port);

/* Connects to partner:port (host name or numeric address) from own (empty:
   any address; the kernel chooses the local port).  Up to dialcount
   attempts dialrtime seconds apart, each given ctimeout seconds, all within
   OTIMEOUT.  0 with *sock (non-blocking), 97 on a stop request, 2000209 for
   an unresolved name, else 2000204. */
ZYN_NODISCARD int do_connect(int *sock, const char *partner, const char *own, uint16_t port, int dialcount,
                             int dialrtime, int ctimeout);

/* Listens on lsock and accepts one call (do_accept).  dflt_signals: the
   caller holds no database while it waits, so an interrupt may end the wait
   at once; it does so through the process's abort flag (every wait of these
   functions ends with 97 within a second once it is set), which keeps the
   process's own exit path.  0 with *sock, 97, 99, 2000205, 2000206 (97 while
   the abort flag is set), 2000207. */
ZYN_NODISCARD int do_listen(int lsock, int *sock, int dflt_signals);

/* Waits for and accepts one call on lsock in one-second steps with the stop
   check (no time limit).  peer: the caller's numeric address (may be null).
   0 with *sock, 97 stop or end, 99 another stop-check result, 2000206,
   2000207. */
ZYN_NODISCARD int do_accept(int lsock, int *sock, char *peer, size_t peer_size);

/* Receives exactly count bytes.  One call idles at most OTIMEOUT seconds in
   total, and ends at the login deadline while one is set.  0, 96 time-out,
   97 stop, 99 another stop-check result, 2000207 (error, or the partner
   closed). */
ZYN_NODISCARD int do_receive(int sock, char *buffer, int32_t count);

/* Sends count bytes, looping until every byte is out; a partner that takes
   nothing for OTIMEOUT seconds (or until the login deadline) ends it.  0,
   97, 99, 2000208, 2000211. */
ZYN_NODISCARD int do_send(int sock, const char *buffer, int32_t count);

/* Closes sock and sock2 (-1: none).  wait: first wait until the partner
   sends one more byte or closes its side (at most OTIMEOUT idle seconds, or
   a stop); else shut the sockets for writing and wait at most 1 second for
   the partner's close.  0. */
int do_close(int sock, int sock2, int wait);

/* The Winsock name of an error number ("WSAECONNREFUSED"): "OK" for 0,
   "unspecified" for -1, "* unknown code *" for a number not in the table. */
const char *rplt_error_name(int wsa_error);

#ifdef __cplusplus
}
#endif
#endif
