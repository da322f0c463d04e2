/* Recipients (table ET): row record and access functions.  An empty UID or
   CID is written (and returned by getETelemByKey) as a single blank.  No
   module state beyond the table descriptor; one thread at a time. */
#ifndef ZYN_CORE_TABLES_ET_H
#define ZYN_CORE_TABLES_ET_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ETelem {
  char UID[21];          /* receiver's user id, " " none (key) */
  char CID[12];          /* receiver's CID, " " none (key) */
  char SIDDEST[17];      /* destination station (key) */
  int32_t CNSE;          /* send entry (key) */
  int32_t CNIE;          /* incoming file (key) */
  int32_t CNSK;          /* send job, 0 until made */
  int32_t CNIZ;          /* delivery, 0 until made */
  char VDSN[27];
  char CODE[5];
  char CODETABLE[255];
  int16_t FLAGTSTAMP;
  int16_t FLAGCOMP;
  int16_t FLAGCRYP;
  char SIDNEIGHB[17];
  char STATUSET[3];      /* "qn" open, "en" ended */
  char DELETEDBY[2];
  char XIDDELETED[21];
  struct ETelem *next;
} ETelem;

/* Reads of one row (first match; the record is not cleared; the key
   value(s) are stored whether or not a row was found; next := null). */
ZYN_NODISCARD int getETelemByCnie(int32_t cnie, ETelem *rec);
ZYN_NODISCARD int getETelemByCnse(int32_t cnse, ETelem *rec);
ZYN_NODISCARD int getETelemByCnsk(int32_t cnsk, ETelem *rec);
ZYN_NODISCARD int getETelemByCniz(int32_t cniz, ETelem *rec);
ZYN_NODISCARD int getETelemByKey(const char *uid, const char *cid, const char *siddest, int32_t cnse, int32_t cnie,
                   ETelem *rec);

/* Lists (head not cleared).  0, 24200000 none. */
ZYN_NODISCARD int getETelemList(ETelem *head);
ZYN_NODISCARD int getETelemListByCnse(int32_t cnse, ETelem *head);                           /* STATUSET 'qn' */
ZYN_NODISCARD int getETelemListByCnieSid(int32_t cnie, const char *siddest, ETelem *head);    /* 'qn' */
ZYN_NODISCARD int getETelemListByCnieNotSid(int32_t cnie, const char *siddest, ETelem *head); /* 'qn' */
int freeETlist(ETelem *head);

ZYN_NODISCARD int insETelem(ETelem *rec);        /* 0, 256274, 99 */
ZYN_NODISCARD int delETelemByCnie(int32_t cnie); /* 0, 256180 none */
ZYN_NODISCARD int delETelemByCnse(int32_t cnse); /* 0, 256180 none */
ZYN_NODISCARD int delETelem(const char *uid, const char *cid, const char *siddest, int32_t cnse, int32_t cnie);
/* SQL updates: 0 also when nothing matched. */
ZYN_NODISCARD int updETelem(ETelem *rec);
ZYN_NODISCARD int updETStatusetByCnse(ETelem *rec);
ZYN_NODISCARD int updETStatusetByCnie(ETelem *rec);
ZYN_NODISCARD int updETCniz(ETelem *rec);
ZYN_NODISCARD int updETCnse(ETelem *rec);
ZYN_NODISCARD int updETCnie(ETelem *rec);
ZYN_NODISCARD int updETCnsk(ETelem *rec);
ZYN_NODISCARD int updETSidneighb(ETelem *rec);
ZYN_NODISCARD int createETtable(void);

#ifdef __cplusplus
}
#endif
#endif
