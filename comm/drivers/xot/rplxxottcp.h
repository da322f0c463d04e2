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
/* Reads exactly n octets from the context's socket (rules of xot_receive). */
int xot2tcp_do_receive(X25Ctx *ctx, uint8_t *buffer, int n);
/* Writes n octets; a partner that takes nothing for OTIMEOUT seconds ends
   it.  0, 97, 99, 2101012, 2101029. */
int xot2tcp_do_send(X25Ctx *ctx, const uint8_t *data, int n);
/* 1 when the socket is readable within microseconds, else 0. */
int xot2tcp_do_peek_rcv_socket(X25Ctx *ctx, int microseconds);
int xot2tcp_do_close(int sock);

}  // extern "C"
