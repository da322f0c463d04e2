/* Serialisation links (table SL): row record and access functions.  No
   module state beyond the table descriptor; one thread at a time. */
#ifndef ZYN_CORE_TABLES_SL_H
#define ZYN_CORE_TABLES_SL_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SLelem {
  int32_t CNFIRST;        /* earlier command (key); negative: placeholder */
  int32_t CNAFTERWRD;     /* command that waits for it (key) */
  char DTCREATED[20];     /* local date text */
  char DTDONE[20];        /* local date text, "" while open */
  char STATUS[3];         /* "pn" open, "en" ended, "dn" deleted */
  char USRLABEL[21];      /* label of the chain */
  struct SLelem *next;
} SLelem;

/* Reads clear the record; 0, 24200000 none. */
ZYN_NODISCARD int getSLelemByCnfirst(int32_t cnfirst, SLelem *rec);       /* USRLABEL stays empty */
ZYN_NODISCARD int getSLelemByCnafterwrd(int32_t cnafterwrd, SLelem *rec);
/* SQL deletes and updates: 0 also when nothing matched. */
ZYN_NODISCARD int delSLelemListOld(const char *date);  /* closed links done before date */
ZYN_NODISCARD int delSLelemByCnfirst(int32_t cnfirst);
ZYN_NODISCARD int delSLelemByCnafterwrd(int32_t cnafterwrd);
ZYN_NODISCARD int insSLelem(SLelem *rec);              /* 0, 256274, 99 */
ZYN_NODISCARD int updSLelemByCnfirst(SLelem *rec);     /* DTDONE, STATUS, USRLABEL */
ZYN_NODISCARD int updSLelemByCnafterwrd(SLelem *rec);
/* Lists clear the head.  No free function: the caller frees the records
   behind the head (free()). */
ZYN_NODISCARD int getSLelemList(SLelem *head);
ZYN_NODISCARD int getSLelemListByLabel(const char *label, SLelem *head);
ZYN_NODISCARD int createSLtable(void);

#ifdef __cplusplus
}
#endif
#endif
