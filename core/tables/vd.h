/* File descriptions (table VD): row record and access functions.
   Process-wide state (descriptor, prepared key condition), one thread at a
   time. */
#ifndef ZYN_CORE_TABLES_VD_H
#define ZYN_CORE_TABLES_VD_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VDelem {
  int32_t CN;              /* send entry or incoming file (key) */
  char DSNLOCAL[255];      /* local (or temporary) file */
  char RECFM[2];
  int32_t MAXRECL;
  int32_t APPROXSIZE;      /* in units of 1024 bytes */
  char FILETYPE[9];
  char DISP[2];            /* "D" delete, "K" keep */
  int16_t FLAGCOMPR;
  int16_t FLAGENCR;
  char CODE[5];
  char STATUSDSN[2];       /* "o", "d", "k" */
  char CODETRANS[2];
  char CODETABLE[255];
  char CRYPT[2];
  char CRYPTABLE[255];
  char RCOMPRESS[2];
  char COMPTABLE[255];
  char VFTYP[2];
  struct VDelem *next;
} VDelem;

/* Clears the record, reads the row of cn; CN := cn, next := null. */
ZYN_NODISCARD int getVDelemByCn(int32_t cn, VDelem *rec);
/* 0, 256180 no such row (traced at level 3). */
ZYN_NODISCARD int delVDelem(int32_t cn);
ZYN_NODISCARD int insVDelem(VDelem *rec);
ZYN_NODISCARD int updVDFlagsCode(VDelem *rec);   /* FLAGCOMPR, FLAGENCR, CODE */
ZYN_NODISCARD int updVDRecfm(VDelem *rec);       /* RECFM, MAXRECL */
ZYN_NODISCARD int updVDStatusdsn(VDelem *rec);   /* STATUSDSN */
ZYN_NODISCARD int updVDelem(VDelem *rec);        /* SQL form, 0 for an unknown CN */
/* Every row (head not cleared).  No free function: the caller frees the
   records behind the head (free()). */
ZYN_NODISCARD int getVDelemList(VDelem *head);
ZYN_NODISCARD int createVDtable(void);

#ifdef __cplusplus
}
#endif
#endif
