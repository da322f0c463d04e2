/* Job-start entries (table JS): row record and access functions.  Writers
   set the flush bit 0x0400 in every monitor row of the running-instance
   table.  Process-wide state, one thread at a time. */
#ifndef ZYN_CORE_TABLES_JS_H
#define ZYN_CORE_TABLES_JS_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* FLGFLUSH bit: the job-start entries changed. */
#define JS_FLUSH_BIT 0x0400

typedef struct JSelem {
  int32_t CN;             /* key */
  char VDSN[27];          /* patterns */
  char UIDSENDER[21];
  char SIDSENDER[17];
  char SIDRCV[17];
  int32_t CNTSENDATT;     /* 0 after success, n: every n-th failed attempt */
  char BATCHJOB[255];
  char UIDCREATOR[21];
  char COMMENTJS[51];
  char DTLASTUSED[20];    /* local */
  struct JSelem *next;
} JSelem;

/* Does not clear the record; a DTLASTUSED of 0 leaves its text. */
ZYN_NODISCARD int getJSelemByCn(int32_t cn, JSelem *rec);
/* Set the flush bit, then delete / insert / rewrite. */
ZYN_NODISCARD int delJSelem(int32_t cn);
ZYN_NODISCARD int insJSelem(JSelem *rec);
ZYN_NODISCARD int updJSelem(JSelem *rec);
ZYN_NODISCARD int updJSDtlastused(JSelem *rec);  /* no flush bit */
/* In descending order of CNTSENDATT; the head is not cleared (next :=
   null first).  The caller frees the records behind the head (free()). */
ZYN_NODISCARD int getJSelemList(JSelem *head);
ZYN_NODISCARD int getJSelemListByPattern(JSelem *head, const char *sidrcv, const char *uidsender, const char *vdsn);
ZYN_NODISCARD int createJStable(void);

#ifdef __cplusplus
}
#endif
#endif
