/* Station tables ST, NK, OP, LU and LX: row records and access functions.
   Every write runs as SQL text and reports only through its code; reads
   trace at level 3.  OFTP and LU 6.2 passwords are never traced.  No module
   state; one thread at a time. */
#ifndef ZYN_CORE_TABLES_STATION_H
#define ZYN_CORE_TABLES_STATION_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct STelem {
  char SID[17];           /* key */
  char NETID[26];
  char STATNAME[31];
  char PHONE[30];
  char SIDTYP[2];
  struct STelem *next;
} STelem;

typedef struct NKelem {
  char SID[17];           /* key: SID, FTP, PROTOCOL */
  char FTP[2];
  char PROTOCOL[2];
  int16_t PRIORITY;
  int16_t FLAGSUSPND;
  char AUTODIAL[2];
  int32_t DELAY;
  int32_t PSESSIONS;
  struct NKelem *next;
} NKelem;

/* The record's order is not the table's; every statement names its
   columns.  DTRESERVED is neither read nor written here. */
typedef struct OPelem {
  char SID[17];           /* key */
  char PSWFROM[9];
  char PSWTO[9];
  char ODETTEID[26];      /* unique among stations */
  int32_t SENDBLOCKS;
  int32_t RECVBLOCKS;
  int32_t OEXBUF;
  int32_t OCREVAL;
  char CODEIN[5];
  char CODEOUT[5];
  char USERFIELD[10];
  char EERP_IN[10];
  char EERP_OUT[10];
  char VDSNCHAR[10];
  char RETRY[20];         /* a time value in the table, local date text here */
  char DTRESERVED[20];
  int16_t FLAGCOMP;
  int16_t FLAGCRYP;
  char ROUTING[2];
  char SECURITY[10];
  char USEPKI[4];
  char USEULS[9];
  char OFTPLEV[2];
  char USERSEP[2];
  char DIRECTION[2];
  char COMPFLAGS[16];
  char CRYPFLAGS[16];
  struct OPelem *next;
} OPelem;

/* FLGCONV stands before FLGSYNC (the table has them the other way). */
typedef struct LUelem {
  char SID[17];           /* key */
  char NETID[9];
  char LUNAME[9];
  char TPNAME[65];
  char USERID[11];
  char PASSWORD[11];
  char PROFILE[65];
  char MODE[9];
  int16_t SECURITY;
  int16_t FLGCONV;
  int16_t FLGSYNC;
  struct LUelem *next;
} LUelem;

typedef struct LXelem {
  char SID[17];           /* key: SID, NAME */
  char NAME[12];
  int16_t TYPE;
  int32_t LEN;
  char VAL[30];
  struct LXelem *next;
} LXelem;

/* ST */
int getSTCount(void);
ZYN_NODISCARD int getSTelemBySid(const char *sid, STelem *rec);  /* clears */
ZYN_NODISCARD int delSTelem(const char *sid);
ZYN_NODISCARD int insSTelem(STelem *rec);
ZYN_NODISCARD int updSTelem(STelem *rec);
ZYN_NODISCARD int getSTelemList(STelem *head);                   /* ordered by SID */
int freeSTlist(STelem *head);
ZYN_NODISCARD int createSTtable(void);

/* NK */
ZYN_NODISCARD int delNKelemBySid(const char *sid);
ZYN_NODISCARD int insNKelem(NKelem *rec);
ZYN_NODISCARD int updNKFlagsuspnd(NKelem *rec);
ZYN_NODISCARD int getNKelemListBySid(const char *sid, NKelem *head);
ZYN_NODISCARD int getNKelemListByFlagsuspnd(int16_t flagsuspnd, NKelem *head);
ZYN_NODISCARD int getNKelemList(NKelem *head);                   /* ordered by SID */
int freeNKlist(NKelem *head);
ZYN_NODISCARD int createNKtable(void);

/* OP.  An insert or update that would give a second station the same
   ODETTE id is refused with 256274. */
ZYN_NODISCARD int getOPelemBySid(const char *sid, OPelem *rec);  /* clears */
ZYN_NODISCARD int getOPelemByOid(const char *odetteid, OPelem *head);
ZYN_NODISCARD int delOPelem(const char *sid);
ZYN_NODISCARD int insOPelem(OPelem *rec);
ZYN_NODISCARD int updOPelem(OPelem *rec);
ZYN_NODISCARD int getOPelemList(OPelem *head);
ZYN_NODISCARD int createOPtable(void);

/* LU */
ZYN_NODISCARD int getLUelemBySid(const char *sid, LUelem *rec);  /* does not clear */
ZYN_NODISCARD int delLUelem(const char *sid);
ZYN_NODISCARD int insLUelem(LUelem *rec);
ZYN_NODISCARD int updLUelem(LUelem *rec);
ZYN_NODISCARD int getLUelemList(LUelem *head);                   /* clears the head */
ZYN_NODISCARD int createLUtable(void);

/* LX */
ZYN_NODISCARD int getLXelemBySidName(const char *sid, const char *name, LXelem *rec);  /* does not clear */
ZYN_NODISCARD int delLXelemBySid(const char *sid);
ZYN_NODISCARD int delLXelem(const char *sid, const char *name);
ZYN_NODISCARD int insLXelem(LXelem *rec);
ZYN_NODISCARD int updLXelem(LXelem *rec);
ZYN_NODISCARD int getLXelemListByName(const char *name, LXelem *head);
ZYN_NODISCARD int getLXelemListBySid(const char *sid, LXelem *head);
ZYN_NODISCARD int getLXelemList(LXelem *head);
ZYN_NODISCARD int createLXtable(void);

#ifdef __cplusplus
}
#endif
#endif
