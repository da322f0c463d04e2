/* Send jobs (table SK): row record and access functions.  DTAVAIL travels
   as UTC text, CNTBYTE is 64-bit in the record and decimal text in the
   table.  Process-wide state, one thread at a time. */
#ifndef ZYN_CORE_TABLES_SK_H
#define ZYN_CORE_TABLES_SK_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SKelem {
  int32_t CN;            /* command number of the job (key) */
  int32_t CNSE;          /* its send entry */
  char DTBEGSEND[20];    /* start of the latest attempt (local) */
  char DTENDSEND[20];    /* end of sending (local) */
  char SIDNEIGHB[17];    /* neighbour station */
  int16_t FLAGZREC;
  char SIDDEST[17];      /* final destination */
  char VDSN[27];         /* virtual file name */
  char DTAVAIL[20];      /* the file's stamp (UTC) */
  char DSNTEMP[255];     /* temporary file sent instead, "" none */
  int16_t FLAGCOMPR;
  int16_t FLAGENCR;
  char CODE[5];
  int32_t CNTRECORD;
  int64_t CNTBYTE;       /* bytes sent; decimal text in the table */
  int32_t CNTSENDATT;
  int32_t CNTRETRY;
  int32_t CNQE;          /* acknowledging end-to-end response, 0 none */
  struct SKelem *next;
} SKelem;

/* Clears the record and reads the row of cn; CN := cn, next := null.
   0, 24200000 none. */
ZYN_NODISCARD int getSKelemByCn(int32_t cn, SKelem *rec);
/* Finds the job by rec's SIDDEST, VDSN and DTAVAIL (empty text: 0) and
   stores its CN in rec->CN (first match); nothing else is touched; on a
   miss CN keeps its value.  0, 24200000. */
ZYN_NODISCARD int getSKCnBySVD(SKelem *rec);
/* Clears the head; every row.  0, 24200000. */
ZYN_NODISCARD int getSKelemList(SKelem *head);
/* The CNs of the neighbour's jobs (only CN filled; head not cleared). */
ZYN_NODISCARD int getSKelemListBySid(const char *sidneighb, SKelem *head);
/* Frees the records behind the head; 0. */
int freeSKlist(SKelem *head);

/* Writes: 0, 256180 (no such CN; executor forms), 256274 (insert), 99. */
ZYN_NODISCARD int insSKelem(SKelem *rec);
ZYN_NODISCARD int delSKelem(int32_t cn);
ZYN_NODISCARD int updSKBegSend(SKelem *rec);    /* DTBEGSEND, CNTSENDATT, CNTRETRY */
ZYN_NODISCARD int updSKDtendsend(SKelem *rec);  /* DTENDSEND */
ZYN_NODISCARD int updSKCntrecord(SKelem *rec);  /* CNTRECORD */
ZYN_NODISCARD int updSKCntbyte(SKelem *rec);    /* CNTBYTE */
ZYN_NODISCARD int updSKCntRecByt(SKelem *rec);  /* CNTRECORD, CNTBYTE */
ZYN_NODISCARD int updSKCnqe(SKelem *rec);       /* CNQE */
ZYN_NODISCARD int updSKCode(SKelem *rec);       /* CODE */
ZYN_NODISCARD int updSKDsntemp(SKelem *rec);    /* DSNTEMP */
/* Every non-key column as SQL text (0 also for an unknown CN). */
ZYN_NODISCARD int updSKelem(SKelem *rec);
ZYN_NODISCARD int createSKtable(void);

#ifdef __cplusplus
}
#endif
#endif
