/* Incoming files (table IE): row record and access functions.  DTAVAIL
   travels as UTC text, CNTBYTE is 64-bit in the record and decimal text in
   the table.  Process-wide state, one thread at a time. */
#ifndef ZYN_CORE_TABLES_IE_H
#define ZYN_CORE_TABLES_IE_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* FLAGZREC stands before INFOTYPE (the table has them the other way). */
typedef struct IEelem {
  int32_t CN;             /* command number (key) */
  char SIDNEIGHB[17];     /* session partner it came from */
  int32_t CNSK;
  char VDSN[27];
  char DTAVAIL[20];       /* partner's stamp (UTC) */
  char DTRECEIVED[20];    /* complete receipt (local) */
  char UIDSENDER[21];
  char CIDSENDER[12];
  char SIDSENDER[17];     /* originating station */
  int16_t FLAGZREC;
  char INFOTYPE[2];
  int32_t CNTRECORD;
  int64_t CNTBYTE;        /* decimal text in the table */
  int32_t CNTIZANDSE;
  int32_t CNTACKN;
  int32_t CNTSENDATT;
  struct IEelem *next;
} IEelem;

/* Clear the record first; 0, 24200000 none. */
ZYN_NODISCARD int getIEelemByCn(int32_t cn, IEelem *rec);
/* By the file's identity; DTAVAIL, VDSN and SIDSENDER are set from the
   arguments whether a row was found or not. */
ZYN_NODISCARD int getIEelemByDtVd(const char *dtavail, const char *vdsn, const char *sidsender, IEelem *rec);
ZYN_NODISCARD int delIEelem(int32_t cn);        /* 0, 256180 (traced) */
ZYN_NODISCARD int insIEelem(IEelem *rec);       /* 0, 256274, 99 */
ZYN_NODISCARD int updIEelem(IEelem *rec);       /* SQL form, 0 for an unknown CN */
/* Executor forms with the prepared key condition: 0, 256180, 99. */
ZYN_NODISCARD int updIESidUid(IEelem *rec);     /* SIDSENDER, UIDSENDER */
ZYN_NODISCARD int updIEUidCid(IEelem *rec);     /* UIDSENDER, CIDSENDER */
ZYN_NODISCARD int updIECntRecByt(IEelem *rec);  /* CNTRECORD, CNTBYTE */
ZYN_NODISCARD int updIECntackn(IEelem *rec);
ZYN_NODISCARD int updIEDtreceived(IEelem *rec);
ZYN_NODISCARD int updIECntsendatt(IEelem *rec);
ZYN_NODISCARD int updIECntizandse(IEelem *rec);
/* Every row (head not cleared); the caller frees the records behind the
   head (free()). */
ZYN_NODISCARD int getIEelemList(IEelem *head);
ZYN_NODISCARD int createIEtable(void);

#ifdef __cplusplus
}
#endif
#endif
