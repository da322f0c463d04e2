/* The tables without an access module: AC (asynchronous lines), SV (key
   validity), TC (TCP/IP partners), XP (X.25 and ISDN partners).  Their row
   records and column declarations, for the schema and the dump; the rows
   are read and written with SQL by their users.  No state. */
#ifndef ZYN_CORE_TABLES_PLAINTAB_H
#define ZYN_CORE_TABLES_PLAINTAB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ACelem {
  char SID[17]; /* key */
  char PORT[9];
  int16_t DATABITS;
  int16_t STOPBITS;
  char PARITY[2];
  int32_t BAUDRATE;
  int16_t XONXOFF;
  char DIALNUMBER[33];
  char DIALMETHOD[2];
  char NETUID[9];
  char NETPSW[9]; /* the network password */
  char PADPARMS[255];
  char X25ADDRESS[16];
} ACelem;

typedef struct SVelem {
  int32_t KEYID;      /* key with FLAGPUBLIC */
  int16_t FLAGPUBLIC;
  char SID[17];
  char KEYNAME[255];
  char DTBEGIN[20];   /* local */
  char DTEND[20];     /* local */
} SVelem;

typedef struct TCelem {
  char SID[17]; /* key with PROTOCOL and N */
  char PROTOCOL[2];
  int32_t N;
  char INADDR[64];
  int16_t PORT; /* 0 to 65535 held as a 16-bit value */
  int16_t MAX_IN;
  int16_t MAX_OUT;
  char SECURITY[9];
  int32_t RCV_N;
} TCelem;

typedef struct XPelem {
  char SID[17]; /* key with N */
  char ALIAS[81];
  char RECV_ALIAS[81];
  int32_t N;
  char XADDRESS[41];
  char SUBADDRESS[3];
  char TIMEOUT[16];
  char ISDNNO[41];
  char LINK[11];
  char FACILITIES[219];
  int16_t DBIT;
  char CUG[3];
  int16_t REQREVERSE;
  int16_t ACCREVERSE;
  int16_t FASTSELECT;
  char USERDATA[255];
  char VC[2];
  int32_t SESSIONS;
  int32_t L3PACKETSZ;
  char ISDN_FAC[219];
  char ISDN_USRDT[255];
  char ISDN_PROT[8];
  int32_t ISDN_TEI;
  int32_t RCV_N;
  int32_t RCVTIMEOUT;
} XPelem;

#ifdef __cplusplus
}
#endif
#endif
