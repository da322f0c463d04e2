/* The X.25, ISDN and XOT line dispatcher (protocol letter X): reads the XP
   rows of the partner and of the own station into two X25LineParms records
   and hands the session to the driver that the LINK column names. */
#ifndef ZYN_COMM_LINE_RPLX_H
#define ZYN_COMM_LINE_RPLX_H

#include <stdint.h>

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

#ifdef __cplusplus
}
#endif
#endif
