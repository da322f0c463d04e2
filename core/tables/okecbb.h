/* Operator-command, end-notice and user-message tables OK, EC and BB: the
   payload rows of the KT commands of those types.  Process-wide caches, one
   thread at a time. */
#ifndef ZYN_CORE_TABLES_OKECBB_H
#define ZYN_CORE_TABLES_OKECBB_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Operator command (table OK). */
typedef struct OKelem {
  int32_t CN;       /* command number (key) */
  char CID[12];     /* program that entered the command */
  int32_t CPID;     /* its process id */
  char TEXTOK[255]; /* the operator command text */
  struct OKelem *next;
} OKelem;

/* End notice (table EC). */
typedef struct ECelem {
  int32_t CN;       /* command number of the notice (key) */
  int32_t CNCMD;    /* command that ended */
  char STATUSCN[2]; /* "e" ended or "d" deleted */
  struct ECelem *next;
} ECelem;

/* User message (table BB). */
typedef struct BBelem {
  int32_t CN;          /* command number of the message (key) */
  int32_t CNORIGIN;    /* command the message is about */
  char UID[21];        /* user the message is for */
  char SID[17];        /* station of that user */
  int32_t MSGLENBB;    /* length of the text, as the writer gives it */
  char MSGTEXTBB[255]; /* message text */
  struct BBelem *next;
} BBelem;

/* OK.  Reads clear the record (head); no free function: the caller frees the
   records behind the head with free(). */
ZYN_NODISCARD int getOKelemByCn(int32_t cn, OKelem *rec);
ZYN_NODISCARD int getOKelemList(OKelem *head);
ZYN_NODISCARD int delOKelem(int32_t cn);
ZYN_NODISCARD int insOKelem(OKelem *rec);
ZYN_NODISCARD int updOKelem(OKelem *rec);
ZYN_NODISCARD int createOKtable(void);

/* EC.  Reads do not clear the record: on a miss the other fields stay. */
ZYN_NODISCARD int getECelemByCncmd(int32_t cncmd, ECelem *rec);
ZYN_NODISCARD int getECelemByCn(int32_t cn, ECelem *rec);
ZYN_NODISCARD int getECelemList(ECelem *head);
void freeEClist(ECelem *head);
ZYN_NODISCARD int delECelem(int32_t cn);
ZYN_NODISCARD int insECelem(ECelem *rec);
ZYN_NODISCARD int updECelem(ECelem *rec);
ZYN_NODISCARD int createECtable(void);

/* BB.  Reads do not clear the record. */
ZYN_NODISCARD int getBBelemByCn(int32_t cn, BBelem *rec);
ZYN_NODISCARD int getBBelemList(BBelem *head);
int freeBBlist(BBelem *head);
ZYN_NODISCARD int delBBelem(int32_t cn);
ZYN_NODISCARD int insBBelem(BBelem *rec);
ZYN_NODISCARD int updBBelem(BBelem *rec);
ZYN_NODISCARD int createBBtable(void);

/* Results: 0; 24200000 no row; 256180 delete of an absent CN; 256274 insert
   of an existing CN; updates (SQL form) 0 also when no row matches; 99 or
   the engine's codes. */

#ifdef __cplusplus
}
#endif
#endif
