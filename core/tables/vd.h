/* File descriptions (table VD): row record and access functions.
   Process-wide state (descriptor, prepared key condition), one thread at a
   time. */
#ifndef ZYN_CORE_TABLES_VD_H
#define ZYN_CORE_TABLES_VD_H

#include <stdint.h>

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
int getVDelemByCn(int32_t cn, VDelem *rec);
/* 0, 256180 no such row (traced at level 3). */
int delVDelem(int32_t cn);
int insVDelem(VDelem *rec);
int updVDFlagsCode(VDelem *rec);   /* FLAGCOMPR, FLAGENCR, CODE */
int updVDRecfm(VDelem *rec);       /* RECFM, MAXRECL */
int updVDStatusdsn(VDelem *rec);   /* STATUSDSN */
int updVDelem(VDelem *rec);        /* SQL form, 0 for an unknown CN */
/* Every row (head not cleared).  No free function: the caller frees the
   records behind the head (free()). */
int getVDelemList(VDelem *head);
int createVDtable(void);

#ifdef __cplusplus
}

namespace tabcols {
struct Table;
extern const Table kVD;  // the columns of VD (core/tables/tabcols.h)
}  // namespace tabcols
#endif
#endif
