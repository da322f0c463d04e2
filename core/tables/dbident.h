/* Database identity tables DB (version and date), TT (texts by key) and LD
   (creation date): row records and access functions.  Process-wide state
   (descriptors), one thread at a time. */
#ifndef ZYN_CORE_TABLES_DBIDENT_H
#define ZYN_CORE_TABLES_DBIDENT_H

#include <stdint.h>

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
int insDBelem(DBelem *rec);
int getDBelemList(DBelem *head);  /* head not cleared */
int freeDBlist(DBelem *head);
int createDBtable(void);

/* TT: SQL writes, 0 also when nothing matched. */
int getTTelemByKey(const char *key, TTelem *rec);  /* clears */
int delTTelem(const char *key);
int insTTelem(TTelem *rec);
int updTTelem(TTelem *rec);
/* Every row (head not cleared); the caller frees the records behind the
   head (free()). */
int getTTelemList(TTelem *head);
int createTTtable(void);

/* LD */
int getLDelemList(int32_t *zyndate);  /* first row; a miss keeps *zyndate */
int insLDelem(int32_t zyndate);
int updLDelem(int32_t zyndate);       /* every row; 256180 none */
int delLDelem(int32_t zyndate);
int createLDtable(void);

#ifdef __cplusplus
}

namespace tabcols {
struct Table;
extern const Table kDB;  // the columns of DB (core/tables/tabcols.h)
extern const Table kLD;  // the columns of LD (core/tables/tabcols.h)
extern const Table kTT;  // the columns of TT (core/tables/tabcols.h)
}  // namespace tabcols
#endif
#endif
