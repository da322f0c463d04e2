/* The line layer: the only way the OFTP engine reaches a partner.  Four
   operations (connect, send one buffer, receive one buffer, disconnect) over
   the line driver chosen by the session's protocol letter.  One session per
   process: all state is process-wide; one thread at a time. */
#ifndef ZYN_COMM_LINE_RPL_H
#define ZYN_COMM_LINE_RPL_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the line layer (besides 0 and the drivers' results). */
#define RPL_RC_BAND_X25 2000100    /* + n: the X.25, ISDN and XOT dispatcher */
#define RPL_RC_BAND_TCP 2000200    /* + n: the TCP/IP driver and its sockets */
#define RPL_RC_BAND_CONNECT 2000300 /* + n: the line layer's connect preparation */
#define RPL_RC_BAD_PROTOCOL 2000301 /* unknown protocol letter, or its driver is not built */
#define RPL_RC_NO_LU 2000302        /* no LU row for the station */
#define RPL_RC_NO_ADDRESS 2000304   /* an address names an unset environment variable */
#define RPL_RC_NO_AC 2000305        /* no AC row for the station */
#define RPL_RC_STOP 97              /* the transmitter asked for stop */
#define RPL_RC_END 98               /* the transmitter asked for a normal end */
#define RPL_RC_FAILED 99            /* general failure */

/* Station errors recorded by the line layer (rperrSetStationError). */
#define RPL_SE_DRIVER 100000001     /* a driver failed; detail: its result */
#define RPL_SE_BAD_PROTOCOL 102000301
#define RPL_SE_NO_LU 102000302
#define RPL_SE_NO_LID 102000303
#define RPL_SE_NO_TC 102000304      /* also an unset address variable */
#define RPL_SE_NO_AC 102000305
#define RPL_SE_OVERRUN 180000002    /* a received buffer larger than the caller's */

/* Exit code of a process whose station has no TC row for its line. */
#define RPL_EXIT_NO_TC 28

/* Roles of rplcon. */
#define RPL_INITIATOR 0
#define RPL_RESPONDER 1

/* Capacity of each receive work buffer: more than the largest exchange
   buffer (99999 bytes) plus the growth of online compression and
   encryption. */
#define RPL_WORK_BUFFER 110000

/* Text sizes of TcpLineParms. */
#define RPL_SID_MAX 16    /* a station id, as the tables hold it */
#define RPL_INADDR_MAX 63

/* The TCP/IP line parameters (drivers T and R), filled by rplcon from the
   station's TC row and its extension parameters. */
typedef struct TcpLineParms {
  char SID[RPL_SID_MAX + 1];       /* station of the TC row (a responder: LID) */
  int16_t N;                       /* channel number; 0 when chosen without one */
  char INADDR[RPL_INADDR_MAX + 1]; /* partner's address (initiator) or own (responder) */
  char LOCAL_INADDR[RPL_INADDR_MAX + 1]; /* initiator: own address, may be empty */
  int16_t PORT;                    /* 0 to 65535 held as 16 bits */
  char SECURITY[9];
  int16_t socket;                  /* the connected socket, -1 when none */
  int16_t MAX_IN;                  /* below 1 becomes 10 */
  int16_t MAX_OUT;
  int16_t DIALCOUNT;               /* connect attempts; 1 when missing */
  int16_t DIALRTIME;               /* seconds between attempts; 0 when missing */
  int16_t CNTIMEOUT;               /* seconds per attempt; 10 when missing */
} TcpLineParms;

/* The LU 6.2 line parameters (driver L), from the LU row. */
typedef struct LuLineParms {
  char netid[9];
  char luname[9];
  char profile[65];
  char tpname[65];
  int16_t security;
  char userid[11];
  char password[11];
  char mode[9];
  int16_t flgsync;
  int16_t flgconv;
} LuLineParms;

/* The asynchronous line parameters (driver A), from the AC row. */
typedef struct AsyncLineParms {
  char port[9];
  int16_t databits;
  int16_t stopbits;
  char parity[2];
  int32_t baudrate;
  int16_t xonxoff;
  char dialnumber[33];
  char dialmethod[2];
  char netuid[9];
  char netpsw[9];
  char padparms[255];
  char x25address[16];
} AsyncLineParms;

/* The four operations of one line driver, as the line layer calls them.  The
   parameter record is the one rplcon filled for the driver's letter (null
   for a driver that reads its own).  Each returns 0 or an error number. */
typedef struct RplLineDriver {
  const char *name; /* the line's kind, for traces */
  int (*connect)(char *sid, void *parms, int16_t role, long event);
  int (*receive)(char *sid, void *parms, char *buffer, int32_t *length);
  int (*send)(char *sid, void *parms, const char *buffer, int32_t length, int16_t answer_expected);
  int (*disconnect)(char *sid, void *parms, int16_t last_send);
} RplLineDriver;

/* Connects the session's line.  sid: the partner's station id (initiator),
   or a buffer of at least RPL_SID_MAX + 1 bytes that receives the local
   station id (responder).  event: the stop-listening event the transmitter
   passed to a listener (0 when none).  A responder first registers the
   process with an RI row of type R; after the driver's connect the row is of
   type C.  A second call after the first (even a failed one) returns 0 and
   calls no driver.  Returns 0, the driver's result (station error
   100000001), 99 without LID, 2000301 to 2000305 as above.  A station of
   kind T or R without a TC row ends the process with exit code 28 after
   removing its AV and RI rows. */
ZYN_NODISCARD int rplcon(char *sid, int16_t role, long event);

/* Sends one OFTP command (its first byte the command letter) of length
   bytes; answer_expected is set for every buffer after which the partner
   speaks.  0 or the driver's result (station error 100000001). */
ZYN_NODISCARD int rplsnd(const char *sid, const char *buffer, int32_t length, int16_t answer_expected);

/* Receives one OFTP command into buffer: *length is its capacity on entry
   and the bytes received on return.  The driver receives into a work buffer
   that is kept for the process and copied once to the caller.  0, the
   driver's result (station error 100000001), or 99 when the command is
   longer than the capacity (station error 180000002, nothing copied). */
ZYN_NODISCARD int rplrcv(const char *sid, char *buffer, int32_t *length);
/* 1 when the last rplrcv failed because the partner's buffer was longer
   than it takes: the driver's refusal of the length its header announced
   (RPLT_RC_TOO_LONG), or a command longer than the caller's capacity (99
   above); else 0.  The OFTP engine answers it with ESID reason 07. */
int16_t rplReceiveTooLong(void);

/* Disconnects the line: after a send it first gives the partner 1 second to
   read the last buffer.  Without a connection it returns 0.  0 or the
   driver's result (station error 100000001). */
ZYN_NODISCARD int rpldis(const char *sid);

/* Refreshes DTLASTUSED of the process's RI row when more than half the
   heartbeat interval has passed since the last refresh (the first call only
   starts the clock). */
void touch_ri(void);
/* Refreshes DTLASTUSED at once (the clock of touch_ri is left alone). */
void forced_touch_ri(void);

/* Line-layer state set by the program start and the OFTP engine. */
/* The protocol letter (upper-cased) and channel number of the session. */
void rplSetProtocol(char letter, int16_t n);
char rplGetProtocol(void);
int16_t rplGetChannel(void);
/* The heartbeat interval in seconds (the smaller of OTIMEOUT and
   COMTIMEOUT); 1 until set. */
void rplSetHeartbeat(int32_t seconds);
/* The pause before every buffer of the partner's test break (seconds). */
void rplSetTestBreak(int16_t seconds);
/* The sleep of the line layer's pauses (send, receive and test break), for
   tests that follow the pauses; null puts the process's sleep back. */
typedef void (*rpl_pause_fn)(int16_t seconds);
void rplSetPauseAction(rpl_pause_fn fn);
/* Online compression and encryption of DATA buffers, as negotiated. */
void rplSetOnline(int16_t compression, int16_t encryption);
void rplGetOnline(int16_t *compression, int16_t *encryption);
/* The session's last ESID reason and whether this side sent an ESID: the
   TCP/IP disconnect waits for the partner to close after a normal end. */
void rplSetEsidState(int16_t reason, int16_t esid_sent);
void rplGetEsidState(int16_t *reason, int16_t *esid_sent);
/* The last-send flag: 1 after a send, 0 after a receive or after a send with
   the answer-expected flag. */
int16_t rplLastSend(void);

/* The parameter records rplcon filled (for the drivers and their tests). */
TcpLineParms *rplTcpParms(void);

/* Installs the driver of a protocol letter (L comes with its own module;
   T, X, S, R and A are built in).  A null driver empties the slot.
   0, or 2000301 for a letter without a slot. */
ZYN_NODISCARD int rplSetDriver(char letter, const RplLineDriver *driver);

/* Online compression and encryption on the way to and from the line: while
   either is switched on, every buffer passes the hook (which sets up and
   releases its contexts on SFID and ESID and transforms DATA buffers).
   sid: the station rplsnd or rplrcv was given (for station errors);
   in/in_len: the buffer as given; capacity: on receipt the caller's
   capacity (the restored buffer must fit), on send the length.  On success
   *out points to the buffer to use, owned by the hook until its next call,
   and *out_len is its length (*out may be in).  0 or an error number, which
   the line layer returns at once (the hook records its own station errors).
   Null (the default): buffers pass unchanged, and a session with online
   compression or encryption switched on fails with 99.  The communication
   program installs comm/line/rplcrypt.h. */
typedef int (*rpl_online_fn)(const char *sid, const char *in, int32_t in_len, int32_t capacity, const char **out,
                             int32_t *out_len);
void rplSetOnlineHooks(rpl_online_fn on_send, rpl_online_fn on_receive);

/* The numeric address of the partner that called a responder, as its driver
   accepted the call: handed to the action installed (the OFTP engine's
   messages of a login name the caller); null (the default) drops it. */
typedef void (*rpl_calling_fn)(const char *address);
void rplSetCallingAddressAction(rpl_calling_fn fn);
void rplCallingAddress(const char *address);

#ifdef __cplusplus
}

namespace zyn::rpl {
// Back to the state of a new process: no connection, no parameters, the
// built-in driver table, no hooks (the work buffers are kept).  Tests only.
void reset_for_test();
// The address of the first receive work buffer (null before the first
// receive): shows that it is kept from one receive to the next.
const char *work_buffer_for_test();
}  // namespace zyn::rpl
#endif
#endif
