/* Parameter table PT: one row per system parameter (name, type, length,
   value text).  Process-wide caches, one thread at a time. */
#ifndef ZYN_CORE_TABLES_PT_H
#define ZYN_CORE_TABLES_PT_H

#include <stdint.h>

#include "core/base/rpdprm.h"
#include "core/base/dbcodes.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Row record of PT (columns in CREATE order, then next). */
typedef struct PTelem {
  char NAME[20]; /* parameter name, at most 19 characters (key) */
  int16_t TYPE;  /* 1 text, 4 32-bit integer, 8 16-bit integer */
  int32_t LEN;   /* maximum length of the value */
  char VAL[40];  /* the value as text, at most 39 characters */
  struct PTelem *next;
} PTelem;

/* getPTelemList before this process has opened its database: PT_DB_NOT_OPEN
   (core/base/dbcodes.h). */

/* Clears the record, reads TYPE, LEN and VAL of name; NAME becomes the name
   (cut to 19 characters) and next null in every case.  0, 24200000 when there
   is no such parameter, or a code.  No failure line. */
ZYN_NODISCARD int getPTelemByName(const char *name, PTelem *rec);
/* Deletes the row of name.  0, 256180 when none, or a code. */
ZYN_NODISCARD int delPTelem(const char *name);
/* Inserts NAME, TYPE, LEN, VAL.  0, 256274 when the name exists, or a code. */
ZYN_NODISCARD int insPTelem(PTelem *rec);
/* Sets VAL of the row of rec->NAME.  0, 256180 when none, or a code. */
ZYN_NODISCARD int updPTStatus(PTelem *rec);
/* Clears head; 999102 at once when the database is not open yet; else every
   row, the first into head and the others chained.  0, 24200000 when empty,
   or a code. */
ZYN_NODISCARD int getPTelemList(PTelem *head);
/* Frees the records chained behind head; 0. */
int freePTlist(PTelem *head);
/* CREATE TABLE PT and its index PRIM_PT; the OR of both results. */
ZYN_NODISCARD int createPTtable(void);

/* The parameter service's row functions (RPDPRM_ROWS of core/base/rpdprm.h),
   installed by zyn_core_start: a row by name (0, 24200000, a code), the
   value update of the row's name (updPTStatus's result), every row in table
   order until fn returns non-zero (getPTelemList's code, else 0). */
int pt_row_get(const char *name, RPDPRM_ROW *row);
int pt_row_update(const RPDPRM_ROW *row);
int pt_row_walk(rpdprm_row_fn fn, void *ctx);

#ifdef __cplusplus
}
#endif
#endif
