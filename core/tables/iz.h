/* Deliveries (table IZ): row record and access functions.  Process-wide
   state (descriptor, prepared key condition), one thread at a time. */
#ifndef ZYN_CORE_TABLES_IZ_H
#define ZYN_CORE_TABLES_IZ_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct IZelem {
  int32_t CN;            /* command number of the delivery (key) */
  int32_t CNIE;          /* incoming file delivered */
  char UID[21];
  char CID[12];
  int32_t CNRE;          /* receive entry applied, 0 none yet */
  char DSNLOCAL[255];
  char DSNTEMP[255];
  char BATCHJOBID[21];
  struct IZelem *next;
} IZelem;

ZYN_NODISCARD int getIZelemByCn(int32_t cn, IZelem *rec);  /* clears; 0, 24200000 */
ZYN_NODISCARD int delIZelem(int32_t cn);                   /* 0, 256180 (traced) */
ZYN_NODISCARD int insIZelem(IZelem *rec);
ZYN_NODISCARD int updIZCnre(IZelem *rec);
ZYN_NODISCARD int updIZDsnlocal(IZelem *rec);
ZYN_NODISCARD int updIZDsntemp(IZelem *rec);
ZYN_NODISCARD int updIZBatchjobid(IZelem *rec);
ZYN_NODISCARD int updIZelem(IZelem *rec);                  /* SQL form */
/* Every row (head not cleared); the caller frees the records behind the
   head (free()). */
ZYN_NODISCARD int getIZelemList(IZelem *head);
ZYN_NODISCARD int createIZtable(void);

#ifdef __cplusplus
}
#endif
#endif
