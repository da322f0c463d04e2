/* Send entries (table SE): row record and access functions.  Process-wide
   state (table descriptor, prepared key condition), one thread at a time;
   between processes the engine's table locks apply. */
#ifndef ZYN_CORE_TABLES_SE_H
#define ZYN_CORE_TABLES_SE_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One send entry.  CIDSENDER stands before ACCTSENDER (the table has them
   the other way round); every statement names its columns. */
typedef struct SEelem {
  int32_t CN;             /* command number (key) */
  char UIDSENDER[21];     /* sender's user id */
  char CIDSENDER[12];     /* sender's CID */
  char ACCTSENDER[21];    /* sender's accounting text */
  char SIDSENDER[17];     /* originating station */
  char DTSCHEDUSR[20];    /* wanted send time, local date text, "" none */
  char SEUSRLABEL[21];    /* the user's label (serialisation chains) */
  int32_t CNIE;           /* forwarded incoming file, 0 for a SEND */
  char INFOTYPE[2];       /* "D" a local file, else a message */
  int32_t CNTSK;          /* send jobs made */
  int32_t CNTACKN;        /* send jobs ended */
  struct SEelem *next;
} SEelem;

/* Reads the row of cn.  The record is not cleared: on a miss (24200000)
   its other fields keep the caller's values.  CN := cn, next := null. */
ZYN_NODISCARD int getSEelemByCn(int32_t cn, SEelem *rec);
/* Deletes the row of cn: 0, 256180 no such row (traced), engine codes. */
ZYN_NODISCARD int delSEelem(int32_t cn);
/* Inserts the record: 0, 256274 the CN exists, 99 no value left. */
ZYN_NODISCARD int insSEelem(SEelem *rec);
/* Rewrites the non-key columns of the row of rec->CN (0 also when there is
   no such row). */
ZYN_NODISCARD int updSEelem(SEelem *rec);
/* Sets CNTACKN / CNTSK of the row of rec->CN: 0, 256180 no such row. */
ZYN_NODISCARD int updSECntackn(SEelem *rec);
ZYN_NODISCARD int updSECntsk(SEelem *rec);
/* Every row into head and a chain of allocated records (the head is not
   cleared first).  0, 24200000 none.  No free function: the caller frees
   the records behind the head one by one (free()). */
ZYN_NODISCARD int getSEelemList(SEelem *head);
/* Every row of the label; SEUSRLABEL is set from the argument in every
   record.  0, 24200000 none (head's next untouched). */
ZYN_NODISCARD int getSEelemListByLabel(const char *label, SEelem *head);
/* Creates the table and its key index PRIM_SE. */
ZYN_NODISCARD int createSEtable(void);

#ifdef __cplusplus
}
#endif
#endif
