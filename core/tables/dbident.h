/* Database identity tables DB (version and date), TT (texts by key) and LD
   (creation date): row records and access functions.  Process-wide state
   (descriptors), one thread at a time. */
#ifndef ZYN_CORE_TABLES_DBIDENT_H
#define ZYN_CORE_TABLES_DBIDENT_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DBelem {
  char DBVERSION[128];    /* key */
  char DBDATE[20];        /* local */
  struct DBelem *next;
} DBelem;

typedef struct TTelem {
  char KEY[129];          /* key */
  char TEXT[1025];
  struct TTelem *next;
} TTelem;

/* The one LD row: a bare time value, no text and no chain. */
typedef struct LDelem {
  int32_t ZYNDATE;
} LDelem;

/* DB */
ZYN_NODISCARD int insDBelem(DBelem *rec);
ZYN_NODISCARD int getDBelemList(DBelem *head);  /* head not cleared */
int freeDBlist(DBelem *head);
ZYN_NODISCARD int createDBtable(void);

/* TT: SQL writes, 0 also when nothing matched. */
ZYN_NODISCARD int getTTelemByKey(const char *key, TTelem *rec);  /* clears */
ZYN_NODISCARD int delTTelem(const char *key);
ZYN_NODISCARD int insTTelem(TTelem *rec);
ZYN_NODISCARD int updTTelem(TTelem *rec);
/* Every row (head not cleared); the caller frees the records behind the
   head (free()). */
ZYN_NODISCARD int getTTelemList(TTelem *head);
ZYN_NODISCARD int createTTtable(void);

/* LD */
ZYN_NODISCARD int getLDelemList(int32_t *zyndate);  /* first row; a miss keeps *zyndate */
ZYN_NODISCARD int insLDelem(int32_t zyndate);
ZYN_NODISCARD int updLDelem(int32_t zyndate);       /* every row; 256180 none */
ZYN_NODISCARD int delLDelem(int32_t zyndate);
ZYN_NODISCARD int createLDtable(void);

#ifdef __cplusplus
}
#endif
#endif
