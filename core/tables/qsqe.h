/* End-to-end responses to send (table QS) and received (table QE): row
   records and access functions.  DTAVAIL travels as UTC text.
   Process-wide state, one thread at a time. */
#ifndef ZYN_CORE_TABLES_QSQE_H
#define ZYN_CORE_TABLES_QSQE_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QSelem {
  int32_t CN;            /* key */
  int32_t CNIE;          /* confirmed incoming file, 0 when passed on */
  int32_t CNQE;          /* response passed on, 0 for an own file */
  char SIDORIG[17];
  char SIDDEST[17];
  char VDSN[27];
  char DTAVAIL[20];      /* UTC */
  char DTBEGSEND[20];    /* local */
  char DTENDSEND[20];    /* local */
  char SIDNEIGHB[17];
  int32_t CNTSENDATT;
  int32_t CNTRETRY;
  struct QSelem *next;
} QSelem;

typedef struct QEelem {
  int32_t CN;            /* key */
  char SIDNEIGHB[17];
  int32_t CNQS;          /* QS row passing it on, 0 none */
  char SIDORIG[17];
  char SIDDEST[17];
  char VDSN[27];
  char DTAVAIL[20];      /* UTC */
  struct QEelem *next;
} QEelem;

/* QS.  Reads by CN and CNIE do not clear the record; a stored date 0
   leaves the record's text as it was. */
ZYN_NODISCARD int getQSelemByCn(int32_t cn, QSelem *rec);
ZYN_NODISCARD int getQSelemByDtVd(const char *dtavail, const char *vdsn, const char *sidorig, QSelem *rec);
ZYN_NODISCARD int getQSelemByCnie(int32_t cnie, QSelem *rec);
ZYN_NODISCARD int delQSelem(int32_t cn);        /* 0, 256180 (untraced) */
ZYN_NODISCARD int insQSelem(QSelem *rec);
ZYN_NODISCARD int updQSBegSend(QSelem *rec);    /* DTBEGSEND, CNTSENDATT, CNTRETRY */
ZYN_NODISCARD int updQSDtendsend(QSelem *rec);  /* DTENDSEND */
ZYN_NODISCARD int updQSelem(QSelem *rec);       /* SQL form */
int freeQSlist(QSelem *head);
ZYN_NODISCARD int getQSelemList(QSelem *head);                          /* clears the head */
ZYN_NODISCARD int getQSelemListBySid(const char *sidneighb, QSelem *head);  /* CN only */
ZYN_NODISCARD int createQStable(void);

/* QE.  getQEelemByCn does not clear the record. */
ZYN_NODISCARD int getQEelemByCn(int32_t cn, QEelem *rec);
ZYN_NODISCARD int delQEelem(int32_t cn);        /* 0, 256180 (traced) */
ZYN_NODISCARD int insQEelem(QEelem *rec);
ZYN_NODISCARD int updQEelem(QEelem *rec);       /* SQL form */
/* rec's SIDDEST, VDSN and DTAVAIL: the first CN into rec->CN. */
ZYN_NODISCARD int getQECnBySVD(QEelem *rec);
/* Every row (head not cleared); the caller frees the records behind the
   head (free()). */
ZYN_NODISCARD int getQEelemList(QEelem *head);
ZYN_NODISCARD int createQEtable(void);

#ifdef __cplusplus
}
#endif
#endif
