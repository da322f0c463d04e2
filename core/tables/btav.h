/* Users (table BT) and connection statistics per process (table AV): row
   records and access functions.  The user's password is never traced.
   Process-wide state (descriptors), one thread at a time. */
#ifndef ZYN_CORE_TABLES_BTAV_H
#define ZYN_CORE_TABLES_BTAV_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BTelem {
  char UID[21];           /* key */
  char NAMEUSR[31];
  char PRIVUSR[2];        /* "A", "O", "U" */
  char PROFSESS[2];
  char LANGUAGE[2];
  char PASSWORD[17];
  char USERSID[17];
  struct BTelem *next;
} BTelem;

typedef struct AVelem {
  char SID[17];
  char DTLASTCONN[20];    /* local */
  char DTLASTERR[20];     /* local */
  int32_t CNTERRCONN;
  int32_t CNTIN;
  int32_t CNTOUT;
  int32_t CNTCONN;
  int32_t ZYNID;          /* key */
  struct AVelem *next;
} AVelem;

/* BT */
ZYN_NODISCARD int getBTelemByUid(const char *uid, BTelem *rec);          /* does not clear */
ZYN_NODISCARD int getBTelemByUsersid(const char *usersid, BTelem *rec);  /* does not clear */
ZYN_NODISCARD int delBTelem(const char *uid);   /* 0, 256180 (traced) */
ZYN_NODISCARD int insBTelem(BTelem *rec);       /* 0, 256274 (traced without the password) */
ZYN_NODISCARD int updBTelem(BTelem *rec);
ZYN_NODISCARD int getBTelemList(BTelem *head);
int freeBTlist(BTelem *head);
ZYN_NODISCARD int createBTtable(void);

/* AV.  Updates address every row of rec->SID. */
int getAVCountBySid(const char *sid);  /* count, 0 none, -1 failure */
ZYN_NODISCARD int getAVelemList(AVelem *head);       /* clears; SID and ZYNID only */
ZYN_NODISCARD int getAVelemListList(const char *sid, AVelem *head);  /* ZYNID, DTLASTCONN */
ZYN_NODISCARD int getAVelemBySid(const char *sid, AVelem *rec);      /* clears; first row */
ZYN_NODISCARD int updAVErrconn(AVelem *rec);
ZYN_NODISCARD int updAVConnect(AVelem *rec);
ZYN_NODISCARD int updAVDtlastconn(AVelem *rec);
ZYN_NODISCARD int updAVZynid(AVelem *rec);
ZYN_NODISCARD int updAVCntin(AVelem *rec);
ZYN_NODISCARD int updAVCntout(AVelem *rec);
ZYN_NODISCARD int delAVelem(int32_t zynid);          /* 0, 256180 (untraced) */
ZYN_NODISCARD int delAVelemBySid(const char *sid);   /* null: 0 */
ZYN_NODISCARD int insAVelem(AVelem *rec);            /* empty DTLASTCONN: now */
int freeAVlist(AVelem *head);
ZYN_NODISCARD int createAVtable(void);

#ifdef __cplusplus
}
#endif
#endif
