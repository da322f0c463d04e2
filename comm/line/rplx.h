/* The X.25, ISDN and XOT line dispatcher (protocol letter X): reads the XP
   rows of the partner and of the own station into two X25LineParms records
   and hands the session to the driver that the LINK column names. */
#ifndef ZYN_COMM_LINE_RPLX_H
#define ZYN_COMM_LINE_RPLX_H

#include <stdint.h>

#include "comm/line/rpl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Text sizes of X25LineParms (the XP columns' widths). */
#define X25_LINK_MAX 10
#define X25_ALIAS_MAX 80
#define X25_NUMBER_MAX 40 /* ISDNNO and XADDRESS, own and partner */
#define X25_USERDATA_MAX 254
#define X25_FACILITIES_MAX 218
#define X25_VC_MAX 1
#define X25_PROT_MAX 7
#define X25_CUG_MAX 2

/* The X.25 line parameters, one for the partner and one for the own station.
   Texts are NUL-terminated; the dispatcher fills them from the XP rows. */
typedef struct X25LineParms {
  int32_t N;                                 /* the XP row's N */
  char LINK[X25_LINK_MAX + 1];               /* driver name, then card or board number */
  char ALIAS[X25_ALIAS_MAX + 1];             /* for XOT the router: host[:port] */
  char RECV_ALIAS[X25_ALIAS_MAX + 1];        /* own address or listening name: host[:port] */
  char ISDNNO[X25_NUMBER_MAX + 1];
  char LOCAL_ISDNNO[X25_NUMBER_MAX + 1];     /* the own station's ISDNNO (calling number) */
  char XADDRESS[X25_NUMBER_MAX + 1];         /* DTE address; a receiver writes the caller's here */
  char LOCAL_XADDRESS[X25_NUMBER_MAX + 1];   /* the own station's XADDRESS (calling DTE) */
  char USERDATA[X25_USERDATA_MAX + 1];       /* hexadecimal digits */
  char FACILITIES[X25_FACILITIES_MAX + 1];   /* hexadecimal; own row: "PAD..." names a PAD string */
  char VC[X25_VC_MAX + 1];                   /* "P": a permanent virtual circuit */
  char ISDN_FAC[X25_FACILITIES_MAX + 1];
  char ISDN_USRDT[X25_USERDATA_MAX + 1];
  char ISDN_PROT[X25_PROT_MAX + 1];
  int32_t board_port;                        /* set at connect for EICON and NETX25 */
  int32_t board_number;                      /* set at connect for NETX25 */
  int32_t timeout;                           /* seconds; empty or below 1 gives 60 */
  int32_t DBIT;
  int32_t SESSIONS;
  int32_t L3PACKETSZ;                        /* outside 129..32766 becomes 128 */
  int32_t ISDN_TEI;                          /* below 1 becomes 0 */
  int32_t RCV_N;                             /* below 1 becomes 1 */
  int32_t RCVTIMEOUT;                        /* below 1 becomes 0 */
  int32_t DIALCOUNT;                         /* system parameter, 0 when missing */
  int32_t DIALRTIME;                         /* system parameter, 0 when missing */
  char CUG[X25_CUG_MAX + 1];
} X25LineParms;

/* Results of the dispatcher (the X.25 band of the line layer). */
#define RPLX_RC_CLEARED 2000101     /* the network or the partner cleared the call */
#define RPLX_RC_NO_ALIAS 2000102    /* a sender of XOT without the partner's ALIAS */
#define RPLX_RC_NO_XADDRESS 2000103 /* a sender of a board without the partner's XADDRESS */
#define RPLX_RC_TIMEOUT 2000104
#define RPLX_RC_NO_ISDNNO 2000105   /* a sender of ISDN without the partner's ISDNNO */
#define RPLX_RC_NO_XP 2000306       /* no XP row */
/* Station error of a LINK without a driver; detail: its link kind. */
#define RPLX_SE_INVALID_LINK 2129998
/* Longest PAD string in bytes (twice as many hexadecimal digits). */
#define RPLX_PAD_MAX 1024
/* Room of the call data rplX25BuildCallData writes: the address octet, 15
   digits of each address, the facilities and the call user data. */
#define RPLX_CALLDATA_MAX (1 + 15 + X25_FACILITIES_MAX / 2 + X25_USERDATA_MAX / 2)

/* Link kinds, taken from the start of LINK (the first matching row):
   "NETISDN" 2, "CAPI2" 3 ("CAPI2A" the A variant), "RCAPI" 4, "EICON" 5,
   "NETX25" 6, "LXCAPI2" 7, "XOT" 8, any other 1. */
typedef enum RplxKind {
  RPLX_KIND_OTHER = 1,
  RPLX_KIND_NETISDN = 2,
  RPLX_KIND_CAPI2 = 3,
  RPLX_KIND_RCAPI = 4,
  RPLX_KIND_EICON = 5,
  RPLX_KIND_NETX25 = 6,
  RPLX_KIND_LXCAPI2 = 7,
  RPLX_KIND_XOT = 8
} RplxKind;
#define RPLX_KIND_COUNT 9 /* slots 0 .. 8 */

/* What LINK says: the kind and the numbers behind its name.  A number at
   character n is the decimal number that starts at the n-th character of
   LINK (0 when none): the card at 8 (NETISDN, LXCAPI2), 7 (CAPI2), 6
   (RCAPI); the board port at 6 (EICON) or 8 (NETX25, whose board number is
   the digit at 7). */
typedef struct RplxLink {
  int16_t kind;
  int16_t card;
  int16_t a_variant; /* 1 for "CAPI2A" */
  int32_t board_port;
  int32_t board_number;
} RplxLink;
void rplxParseLink(const char *link, RplxLink *out);

/* One driver of the X.25 family as the dispatcher calls it.  ctx is the
   driver's connection context, handed out by the attach (also when the
   attach fails, if the driver wants its detach); cause and diagnostic are
   those of a cleared call.  Each returns 0, 97 for a stop request, or an
   error number.  cause_diag may be null: the driver then reports cause and
   diagnostic through the operations' own out arguments. */
typedef struct RplxDriver {
  const char *name;
  int (*snd_attach)(const RplxLink *link, X25LineParms *own, X25LineParms *partner, void **ctx, int *cause,
                    int *diag);
  int (*rcv_attach)(const RplxLink *link, X25LineParms *own, X25LineParms *partner, long event, void **ctx);
  int (*rcv_data)(void *ctx, char *buffer, int32_t *length, int *cause, int *diag);
  int (*snd_data)(void *ctx, const char *buffer, int32_t length, int *cause, int *diag);
  /* esid_sent: 1 when this side sent the ESID (the partner clears);
     *charges: charge units of the call, when the line has them. */
  int (*detach)(void *ctx, int esid_sent, int32_t *charges);
  int (*cause_diag)(void *ctx, int *cause, int *diag);
} RplxDriver;

/* Installs the driver of a link kind (a null driver empties the slot); a
   kind without a slot of its own (1, 2, 4, 7) is refused with 99.  A LINK
   whose kind has no driver is refused at connect: " invalid LINK
   Parameter" as LINE/CAPI20_ERROR, station error 2129998, result 99. */
int rplxSetDriver(int kind, const RplxDriver *driver);

/* The line driver of protocol letter X, as the line layer calls it. */
int rplxco(char *sid, int16_t role, long event);
int rplxre(char *sid, char *buffer, int32_t *length);
int rplxse(char *sid, const char *buffer, int32_t length, int16_t answer_expected);
int rplxdi(char *sid);

/* Fills rec from the XP row of sid numbered n (n 0, or no such row: the
   station's first row) and the own station's row numbered by its RCV_N
   (local XADDRESS and ISDNNO).  0, or 2000306 when a row is missing. */
int get_x25parms(const char *sid, X25LineParms *rec, int32_t n);

/* A responder's own FACILITIES beginning "PAD" name an environment variable
   that holds the PAD string in hexadecimal digits; its bytes are sent once
   after the call came in.  0 without PAD string, 99 for an unset, empty,
   non-hexadecimal or longer variable (RPLX_PAD_MAX bytes), else the send's
   result. */
int send_pad_string(char *sid, const char *facilities);

/* The body of an X.25 call for the ISDN driver into out (RPLX_CALLDATA_MAX
   bytes): the address lengths, called then calling digits packed two a
   byte, the facilities (an empty or single-blank text: none for packet-size
   code 0 or 7, else packet size and window for both directions; "X25_DEF"
   (any case) the latter; any other text hexadecimal, carrying its own
   length octet, up to its first zero octet), then the call user data up to
   its first zero octet.  A hexadecimal text of odd length adds nothing.
   The number of bytes written, or -1 for an address that is not at most 15
   decimal digits. */
int rplX25BuildCallData(const char *calling, const char *called, const char *facilities, const char *userdata,
                        int psize_code, int window, unsigned char *out);

/* The lock that the dispatcher's dumps share with a driver's own thread:
   one process-wide re-entrant lock. */
void rplxLock(void);
void rplxUnlock(void);

/* The records rplxco filled (for the drivers and their tests). */
X25LineParms *rplxPartnerParms(void);
X25LineParms *rplxOwnParms(void);

/* The dispatcher's four operations for the line layer's table. */
extern const RplLineDriver rplxLineDriver;

#ifdef __cplusplus
}

namespace zyn::rplx {
// Back to the state of a new process (no context, no records); the
// installed drivers stay.  Tests only.
void reset_for_test();
}  // namespace zyn::rplx
#endif
#endif
