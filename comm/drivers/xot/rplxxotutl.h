#pragma once
/* The DTE side of the X.25 packet level for one virtual call (modulo 8,
   logical channel 1): the packet codec, the call context, the sending of
   DATA packets, the per-state handling of received packets with
   acknowledgements and M-bit reassembly, and the incoming CALL REQUEST.
   Packets leave through the context's send table, so the transport (XOT
   over TCP) or a test's scripted peer can carry them. */
#include <cstddef>
#include <cstdint>
#include <vector>

#include "comm/drivers/xot/rplxxotfac.h"
#include "comm/line/rplx.h"

/* Result codes of the packet layer and the XOT driver. */
#define XOT_RC_OK 0
#define XOT_RC_STOP 97
#define XOT_RC_FAILED 99
#define XOT_RC_NO_CONTEXT 2101001
#define XOT_RC_SOCKET 2101011
#define XOT_RC_SOCKOPT 2101012
#define XOT_RC_BIND 2101013
#define XOT_RC_LISTEN 2101014
#define XOT_RC_ACCEPT 2101015
#define XOT_RC_RECEIVE 2101016
#define XOT_RC_PARAM 2101017
#define XOT_RC_PACKET_TYPE 2101018
#define XOT_RC_ALLOC 2101019
#define XOT_RC_CALLED 2101020
#define XOT_RC_CALLING 2101021
#define XOT_RC_ROUTER 2101022
#define XOT_RC_HOST 2101024
#define XOT_RC_CONNECT 2101025
#define XOT_RC_SEND 2101029
#define XOT_RC_NOT_CONNECTED 2101032
#define XOT_RC_REVCHARGE 2101033
#define XOT_RC_FACILITIES 2101034
#define XOT_RC_GETHOSTBYNAME 2101030
#define XOT_RC_VERSION 2101031
#define XOT_RC_TIMEOUT 2101035
#define XOT_RC_NOT_CALL_REQUEST 2101038
#define XOT_RC_NOT_ACCEPTED 2101039
#define XOT_RC_SEND_NOT_CONNECTED 2101040
#define XOT_RC_RECEIVE_NOT_CONNECTED 2101041
#define XOT_RC_STOP_LISTEN 2000213

#define XOT_PORT 1998       /* TCP port of XOT unless configured */
#define XOT_HOST_MAX 256    /* router and local address texts */

/* Packet type codes (the type octet; RR, RNR and REJ by their low bits). */
#define X25_DATA 0x00
#define X25_RR 0x01
#define X25_RNR 0x05
#define X25_REJ 0x09
#define X25_CALL_REQUEST 0x0B
#define X25_CALL_ACCEPTED 0x0F
#define X25_CLEAR_REQUEST 0x13
#define X25_CLEAR_CONFIRMATION 0x17
#define X25_RESET_REQUEST 0x1B
#define X25_RESET_CONFIRMATION 0x1F
#define X25_INTERRUPT 0x23
#define X25_INTERRUPT_CONFIRMATION 0x27
#define X25_DIAGNOSTIC 0xF1
#define X25_REGISTRATION_REQUEST 0xF3
#define X25_REGISTRATION_CONFIRMATION 0xF7
#define X25_RESTART_REQUEST 0xFB
#define X25_RESTART_CONFIRMATION 0xFF
#define X25_INVALID 0xFD

/* Call states. */
#define X25_STATE_0 0 /* no call */
#define X25_STATE_1 1 /* call requested */
#define X25_STATE_2 2 /* clear requested */
#define X25_STATE_3 3 /* data transfer */
#define X25_STATE_4 4 /* reset requested */

/* Context flags. */
#define X25_FLAG_ACK_PENDING 0x01
#define X25_FLAG_PEER_BUSY 0x04

#define X25_MAX_ADDRESS 15   /* digits of one DTE address */
#define X25_MAX_CUD 128      /* call user data octets */
#define X25_DATA_BUF 4200    /* DATA packets, sent and received */
#define X25_RX_QUEUE 30000   /* data that arrives while no receive runs */
/* Control packets: header, address block of two full addresses, the
   longest facility field, the call user data. */
#define X25_CTRL_BUF (3 + 1 + X25_MAX_ADDRESS + X25_FAC_FIELD_MAX + X25_MAX_CUD)

/* Where packets go and traces are written.  send gets one whole packet and
   returns a result code (contexts made from the XP records send XOT frames
   on their socket).  trace, when set, takes every trace (level 2
   errors, level 7 details); when null, errors go to the line log when trace
   bit 0x01 is set; every packet sent or received goes to the packet trace. */
struct X25Io {
  void *user;
  int (*send)(void *user, const uint8_t *packet, int length);
  void (*trace)(void *user, int level, const char *text);
};

/* A receive area: the caller's target of one receive or the context's
   queue.  capacity bounds what is stored; more clears the call. */
struct X25RxBuffer {
  int total;
  int complete;
  int capacity;
  uint8_t *pos;
  uint8_t *start;
};

/* What a call is built from (the driver fills it from the XP records). */
struct X25Config {
  int dbit;                /* non-zero: last DATA packet of a buffer has D */
  const char *link;        /* LINK value; "XOTX" gives windows 2 */
  int l3packetsz;          /* packet size in bytes, 0: 128 */
  const char *facilities;  /* configured facility string (hex), may be null */
  const char *userdata;    /* call user data (hex), sender only, may be null */
  const char *called;      /* called DTE address (sender) */
  const char *calling;     /* calling (own) DTE address, may be empty */
  int trace_flags;         /* low byte of LITRACELVL */
};

/* The OFTP buffer being sent in DATA packets. */
struct X25SendProgress {
  int chunk;
  int done;
  int total;
  const uint8_t *pos;
  const uint8_t *start;
};

#define XOT_SOCK_OPEN 0x01
#define XOT_SOCK_NONBLOCK 0x02 /* the socket was made non-blocking */

struct X25Ctx {
  X25Io io;
  int sock;                       /* the XOT connection, -1 none */
  int sock_flags;                 /* XOT_SOCK_OPEN: closed on release; XOT_SOCK_NONBLOCK */
  char router[XOT_HOST_MAX];      /* host name or numeric address of the router */
  char local[XOT_HOST_MAX];       /* own address to bind, empty: any */
  uint16_t rport, lport;          /* router's port, own listening port */
  int connect_timeout;            /* seconds a connect may take (XP TIMEOUT) */
  int sock_error;                 /* errno of the last failed socket, option or bind */
  char calling[X25_MAX_ADDRESS + 1];
  char called[X25_MAX_ADDRESS + 1];
  int lcn;
  uint8_t state;
  uint8_t flags;
  uint8_t dbit_wanted;
  uint8_t trace_flags;
  uint16_t vs, vr, va, last_pr_sent;
  int t2, t21, t22, t23;
  int fac_mask;
  uint8_t cause, diag;
  X25Facilities fac;
  int cud_len;
  uint8_t cud[X25_MAX_CUD];
  X25RxBuffer target;
  X25RxBuffer queue;
  std::vector<uint8_t> queue_mem;
  std::vector<int> queue_ends;    /* end of each complete buffer in the queue */
  X25SendProgress send;
  std::vector<uint8_t> rx_stream; /* room for octets read ahead from the socket */
  size_t rx_taken, rx_have;       /* [rx_taken, rx_have) read and not yet taken */
  std::vector<uint8_t> tx_held;   /* frames held to go out in one write */
  int tx_holding;                 /* non-zero: frames are held (xot_hold_frames) */
};

/* A decoded packet header. */
struct X25Decoded {
  int type;
  int ps, pr, q, d, m;
};

extern "C" {

/* Builds the context of an outgoing (sender != 0) or incoming call.  A null
   io sends XOT frames on the context's socket. */
int x25_createCtx(const X25Config *cfg, int sender, const X25Io *io, X25Ctx **out);
/* The context of an outgoing call from the own station's and the partner's
   XP records: called address the partner's XADDRESS, calling address its
   LOCAL_XADDRESS, router the partner's ALIAS (host[:port], 2101022 when
   empty), local address the host part of the own RECV_ALIAS; LINK, DBIT,
   L3PACKETSZ, FACILITIES and USERDATA from the partner's record.  Reads
   LITRACELVL (99 when it cannot be read). */
int x25_createSndCtx(const X25LineParms *own, const X25LineParms *partner, X25Ctx **out);
/* The context of an incoming call from the own record: the own XADDRESS
   (checked, the calling address until the call names its own), the
   listening address and port from RECV_ALIAS, LINK, DBIT, L3PACKETSZ and
   FACILITIES. */
int x25_createRcvCtx(const X25LineParms *own, X25Ctx **out);
/* Closes the socket when it is open and frees the context; null is fine. */
int x25_ReleaseCtx(X25Ctx *ctx);
/* The driver handle is the context's address. */
X25Ctx *xotCtxFromHandle(void *handle);
int xot_get_cause_diag(void *handle, int *cause, int *diag);
int xot_get_socket_error(void *handle, int *error);
const char *xot_rc_text(int rc);
/* Splits "host", "host:port", "[v6]" or "[v6]:port" (a text with two or
   more colons and no brackets is an IPv6 address alone) into address
   (room octets; an empty host is any address) and port; the port is 1998
   unless given and not 0.  0, or 2101022 for an address that does not fit
   or an unclosed bracket. */
int SeparateIpAddrAndPort(X25Ctx *ctx, const char *text, char *address, int room, uint16_t *port);
/* 1 when the last k characters of a and b are equal, k the shorter
   length (an empty text matches any), else 0. */
int x25_suffix_equal(const char *a, const char *b);

/* Decodes the header of a packet of length octets; a packet too short for
   its type or with lengths beyond its end is X25_INVALID. */
int x25_decodePacket(X25Ctx *ctx, const uint8_t *packet, int length, X25Decoded *out);
/* Encodes a control packet; 2101017 for a null buffer or too little room,
   2101018 for a type it does not build. */
int X25_encodePacket(int type, uint8_t *buffer, int capacity, int *length, X25Ctx *ctx);
int x25_write_internal(X25Ctx *ctx, int type);
int x25_send_data(X25Ctx *ctx, const uint8_t *data, int length, int more, int dbit);
/* Hands one received packet to the machine of the call state (0 and
   nothing done in state 0).  The packet is traced by the transport that
   received it, not here. */
int x25_process_rx_frame(X25Ctx *ctx, const uint8_t *packet, int length);
int x25_state1_machine(X25Ctx *ctx, const X25Decoded *d, const uint8_t *packet, int length);
int x25_state2_machine(X25Ctx *ctx, const X25Decoded *d, const uint8_t *packet, int length);
int x25_state3_machine(X25Ctx *ctx, const X25Decoded *d, const uint8_t *packet, int length);
int x25_state4_machine(X25Ctx *ctx, const X25Decoded *d, const uint8_t *packet, int length);
/* Stores the user data of a DATA packet in the receive target, or in the
   queue while no receive runs (where the end of each complete buffer is
   kept, so that two buffers that came meanwhile stay two); a sequence
   longer than the area clears the call (cause 0, diagnostic 39) and gives
   2101016. */
int x25_queue_rx_data(X25Ctx *ctx, const uint8_t *packet, int length, int m);

/* Sends CALL REQUEST and enters state 1 with T21 running. */
int x25_place_call(X25Ctx *ctx);
/* Clears the call: state 2, cause and diagnostic kept, T23, CLEAR REQUEST. */
int x25_send_clear(X25Ctx *ctx, int cause, int diag);
void x25_call_cleared(X25Ctx *ctx, int cause, int diag);
int x25_pr_valid(const X25Ctx *ctx, int pr);
void x25_frames_acked(X25Ctx *ctx, int pr);
int x25_send_rr(X25Ctx *ctx);
/* Points the receive target at buf (room octets); null detaches it. */
void x25_set_rx_target(X25Ctx *ctx, uint8_t *buf, int room);
/* Moves what the queue holds of the next buffer to the receive target: the
   first complete buffer (the target is then complete), or the start of an
   incomplete one.  0, or 2101016 (the call is cleared with cause 0,
   diagnostic 39) when it is longer than the target's room. */
int x25_take_queued(X25Ctx *ctx);

/* Address block: returns its length; -1 for an address that is not at most
   15 decimal digits. */
int x25_encode_addresses(uint8_t *block, const char *called, const char *calling);
/* Reads the block from avail octets; returns octets consumed or -1 when the
   block runs past them.  called and calling hold 16 characters. */
int x25_decode_addresses(const uint8_t *block, int avail, char *called, char *calling);
/* Hexadecimal text to bytes (room octets at most): the byte count, 0 for a
   text of odd length, a non-hexadecimal character or too many bytes. */
int x25_hex_to_bytes(const char *text, uint8_t *bytes, int room);
/* Handles an incoming CALL REQUEST: accepts it (state 3) or refuses it. */
int x25_rx_call_request(X25Ctx *ctx, const uint8_t *packet, int length);

/* Traces through the context's table (internal use of the layer). */
void x25_trace(X25Ctx *ctx, int level, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

}  // extern "C"
