/* Resident receive entries (table RE): row record, access functions and
   the per-process cache of the whole table.  Writers set the flush bit
   0x4000 in every monitor row of the running-instance table.  Process-wide
   state (cache, descriptor, prepared key condition), one thread at a time. */
#ifndef ZYN_CORE_TABLES_RE_H
#define ZYN_CORE_TABLES_RE_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* FLGFLUSH bit: the receive entries changed. */
#define RE_FLUSH_BIT 0x4000

typedef struct REelem {
  int32_t CN;             /* key */
  char UIDLOCAL[21];
  char VDSN[27];          /* may be a pattern */
  char UIDSENDER[21];     /* may be a pattern */
  char SIDSENDER[17];     /* may be a pattern */
  char DSNLOCAL[255];
  char REPLACE[2];
  char DISP[2];
  int16_t FLAGTSTAMP;
  char PRINTDEF[2];
  char BATCHJOB[255];
  char UIDCREATOR[21];
  char ACCTRECVR[21];
  char COMMENTRE[51];
  char DTLASTUSED[20];    /* local */
  char VFTYP[2];
  char CODETRANS[2];
  char CODETABLE[255];
  int16_t FLAGCOMP;
  int16_t FLAGCRYP;
  struct REelem *next;
} REelem;

/* Does not clear the record; a DTLASTUSED of 0 leaves its text. */
ZYN_NODISCARD int getREelemByCn(int32_t cn, REelem *rec);
/* Drop this process's cache, set the flush bit, then delete / insert. */
ZYN_NODISCARD int delREelem(int32_t cn);        /* 0, 256180 (untraced) */
ZYN_NODISCARD int insREelem(REelem *rec);
/* DTLASTUSED only; cache and flush bit untouched. */
ZYN_NODISCARD int updREDtlastused(REelem *rec);
ZYN_NODISCARD int getREelemList(REelem *head);  /* clears the head */
/* Copies the head of the cached list (read on first use) into rec; the
   chain behind it belongs to the cache, valid until freeRErem. */
ZYN_NODISCARD int getRErem(REelem *rec);
int freeRErem(void);
/* ORs 0x4000 into FLGFLUSH of every running-instance row of type "M". */
ZYN_NODISCARD int flushRErem(void);
ZYN_NODISCARD int createREtable(void);

#ifdef __cplusplus
}
#endif
#endif
