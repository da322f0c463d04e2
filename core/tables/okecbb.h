/* Operator-command, end-notice and user-message tables OK, EC and BB: the
   payload rows of the KT commands of those types.  Process-wide caches, one
   thread at a time. */
#ifndef ZYN_CORE_TABLES_OKECBB_H
#define ZYN_CORE_TABLES_OKECBB_H

#include <stdint.h>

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
int getOKelemByCn(int32_t cn, OKelem *rec);
int getOKelemList(OKelem *head);
int delOKelem(int32_t cn);
int insOKelem(OKelem *rec);
int updOKelem(OKelem *rec);
int createOKtable(void);

/* EC.  Reads do not clear the record: on a miss the other fields stay. */
int getECelemByCncmd(int32_t cncmd, ECelem *rec);
int getECelemByCn(int32_t cn, ECelem *rec);
int getECelemList(ECelem *head);
void freeEClist(ECelem *head);
int delECelem(int32_t cn);
int insECelem(ECelem *rec);
int updECelem(ECelem *rec);
int createECtable(void);

/* BB.  Reads do not clear the record. */
int getBBelemByCn(int32_t cn, BBelem *rec);
int getBBelemList(BBelem *head);
int freeBBlist(BBelem *head);
int delBBelem(int32_t cn);
int insBBelem(BBelem *rec);
int updBBelem(BBelem *rec);
int createBBtable(void);

/* Results: 0; 24200000 no row; 256180 delete of an absent CN; 256274 insert
   of an existing CN; updates (SQL form) 0 also when no row matches; 99 or
   the engine's codes. */

#ifdef __cplusplus
}

namespace tabcols {
struct Table;
extern const Table kBB;  // the columns of BB (core/tables/tabcols.h)
extern const Table kEC;  // the columns of EC (core/tables/tabcols.h)
extern const Table kOK;  // the columns of OK (core/tables/tabcols.h)
}  // namespace tabcols
#endif
#endif
