#pragma once
/* XOT over TCP: one X.25 packet per frame behind a four-octet header
   (version 0, then the packet's length, both 16 bits in network order).
   The listening side accepts exactly one connection; the calling side
   connects to the router in one-second rounds within the XP TIMEOUT.  Every
   wait runs in rounds of one second: between rounds the transmitter's stop
   request and the process's abort flag are checked (97), the protocol
   time-out (OTIMEOUT idle seconds) is counted down and, while receiving, the
   X.25 timer is driven.  Names resolve with getaddrinfo, IPv4 and IPv6.
   One thread; the frame buffer is process-wide. */
#include <sys/socket.h>

#include <cstdint>

#include "comm/drivers/xot/rplxxotutl.h"

#define XOT_HEADER 4
#define XOT_VERSION 0

extern "C" {

/* Writes the packet trace of the packet and sends it through the context's
   send table.  The code of the send. */
int xot_send(X25Ctx *ctx, const uint8_t *packet, int length);
/* The send table entry of a context made from the XP records: one frame on
   the context's socket (user is the context). */
int xot_frame_send(void *user, const uint8_t *packet, int length);
/* Holds the frames that the context's socket sender is given from now on,
   so that packets sent back to back leave in one write;
   xot_send_held_frames writes them and ends the holding.  The result of
   that write (0 when nothing was held). */
void xot_hold_frames(X25Ctx *ctx);
int xot_send_held_frames(X25Ctx *ctx);
/* Receives one frame into buffer (capacity octets) and writes its packet
   trace.  0 with *length; 2101031 for a version other than 0 (the packet is
   not read); a length above capacity is not read either: the connection is
   closed and the result is 2101016; 2101016 for a close or a failed read;
   2101035 after OTIMEOUT idle seconds or when the X.25 timer gave the call
   up; 97 stop; 99 another result of the stop check. */
int xot_receive(X25Ctx *ctx, uint8_t *buffer, int capacity, int *length);
/* Listens on the context's local address and port, accepts one
   connection, closes the listening socket and sets the stop-listening
   event (event 0: none).  0 with the connection in the context; 97 on a
   stop (the event is then not set); 2101011, 2101012, 2101013, 2101014,
   2101015, 2101024, 99, 2000213. */
int xot_listen(X25Ctx *ctx, long event);
/* Connects to the router (from the local address when one is given) in
   one-second rounds, at most the context's connect time-out.  0 with the
   connection in the context; 97; 2101011, 2101024, 2101025. */
int xot_connect(X25Ctx *ctx);
/* The socket address of a listener: local (a host name or numeric IPv4 or
   IPv6 address; empty: any address, IPv6 and IPv4 where the host has IPv6)
   and port.  0, or 2101030 when the name does not resolve. */
int xot2tcp_init_self(const char *local, uint16_t port, sockaddr_storage *out, socklen_t *len);
/* A listening socket's first steps: socket, SO_REUSEADDR, TCP_NODELAY and
   the bind to local and port.  0 with *sock; 2101011, 2101012, 2101013
   (the socket's error in *sock_error), 2101030. */
int xot2tcp_create_socket(int *sock, const char *local, uint16_t port, int *sock_error);
/* Listens on lsock (backlog 1), writes LINE/XOT_READY with port and
   accepts one connection.  0 with *sock, 97, 99, 2101014, 2101015,
   2101016. */
int xot2tcp_do_listen(int lsock, int *sock, uint16_t port);
/* Waits for a connection on lsock in one-second rounds with the stop
   check, without a time limit.  0 with *sock, 97 (a stop or an end
   request), 99, 2101015, 2101016. */
int xot2tcp_do_accept(int lsock, int *sock);
/* Connects to the context's router and port from its local address (if
   any), address after address of the router's name, in one-second rounds
   within the context's connect time-out.  0 with *sock, 97, 99, 2101011,
   2101024, 2101025. */
int xot2tcp_do_connect(X25Ctx *ctx, int *sock);
/* Reads exactly n octets from the context's socket (rules of xot_receive). */
int xot2tcp_do_receive(X25Ctx *ctx, uint8_t *buffer, int n);
/* Writes n octets; a partner that takes nothing for OTIMEOUT seconds ends
   it.  0, 97, 99, 2101012, 2101029. */
int xot2tcp_do_send(X25Ctx *ctx, const uint8_t *data, int n);
/* 1 when a whole frame has been read ahead (or arrives with one read that
   does not wait), with the third octet of its packet in *type (the packet
   type); the frame stays for xot_receive.  0 otherwise, also for a frame
   xot_receive refuses. */
int xot_frame_ready(X25Ctx *ctx, uint8_t *type);
/* 1 when the socket is readable within microseconds, else 0. */
int xot2tcp_do_peek_rcv_socket(X25Ctx *ctx, int microseconds);
int xot2tcp_do_close(int sock);
// A dotted IPv4 text "a.b.c.d" (each 0 to 255, nothing behind it) as
// a << 24 | b << 16 | c << 8 | d; 0 for any other text.  Addresses reach
// the sockets through getaddrinfo, which reads this form too; this is the
// plain reading for traces and checks.
uint32_t xot2tcp_parse_ipv4(const char *text);

}  // extern "C"
