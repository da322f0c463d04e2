/* Users (table BT) and connection statistics per process (table AV): row
   records and access functions.  The user's password is never traced.
   Process-wide state (descriptors), one thread at a time. */
#ifndef ZYN_CORE_TABLES_BTAV_H
#define ZYN_CORE_TABLES_BTAV_H

#include <stdint.h>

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
int getBTelemByUid(const char *uid, BTelem *rec);          /* does not clear */
int getBTelemByUsersid(const char *usersid, BTelem *rec);  /* does not clear */
int delBTelem(const char *uid);   /* 0, 256180 (traced) */
int insBTelem(BTelem *rec);       /* 0, 256274 (traced without the password) */
int updBTelem(BTelem *rec);
int getBTelemList(BTelem *head);
int freeBTlist(BTelem *head);
int createBTtable(void);

/* AV.  Updates address every row of rec->SID. */
int getAVCountBySid(const char *sid);  /* count, 0 none, -1 failure */
int getAVelemList(AVelem *head);       /* clears; SID and ZYNID only */
int getAVelemListList(const char *sid, AVelem *head);  /* ZYNID, DTLASTCONN */
int getAVelemBySid(const char *sid, AVelem *rec);      /* clears; first row */
int updAVErrconn(AVelem *rec);
int updAVConnect(AVelem *rec);
int updAVDtlastconn(AVelem *rec);
int updAVZynid(AVelem *rec);
int updAVCntin(AVelem *rec);
int updAVCntout(AVelem *rec);
int delAVelem(int32_t zynid);          /* 0, 256180 (untraced) */
int delAVelemBySid(const char *sid);   /* null: 0 */
int insAVelem(AVelem *rec);            /* empty DTLASTCONN: now */
int freeAVlist(AVelem *head);
int createAVtable(void);

#ifdef __cplusplus
}

namespace tabcols {
struct Table;
extern const Table kBT;  // the columns of BT (core/tables/tabcols.h)
extern const Table kAV;  // the columns of AV (core/tables/tabcols.h)
}  // namespace tabcols
#endif
#endif
