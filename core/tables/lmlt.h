/* Log tables LM (the text of a log-message command, keyed by its command
   number) and LT (one row per message the catalogue logs into the
   database).  Process-wide module caches, one thread at a time; rows are
   shared between processes under the engine's table locks. */
#ifndef ZYN_CORE_TABLES_LMLT_H
#define ZYN_CORE_TABLES_LMLT_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest LM text (the column holds 244 characters and the NUL). */
#define LM_TEXT_MAX 244

/* Row record of LM (columns in CREATE order, then next). */
typedef struct LMelem {
  int32_t CN;          /* command number of the log-message command (key) */
  char MSGCLASS[2];    /* class letter */
  char MSGTEXTLM[245]; /* message text, at most 244 characters */
  struct LMelem *next;
} LMelem;

/* Row record of LT (columns in CREATE order, then next).  DTCREATED is a
   20-byte date text "YYYY/MM/DD HH:MM:SS" (local time), empty for none. */
typedef struct LTelem {
  int32_t MSGID;        /* number of the message (key) */
  char DTCREATED[20];
  char MSGCLASS[2];
  char MSGNAME[31];
  char MSGTEXT[2001];   /* at most 2000 characters */
  char NODENAME[128];
  char PROCESSTYP[2];
  int32_t PROCESSID;
  char KONTEXTTYP[2];
  int32_t KONTEXTID;
  char KONTEXTSID[17];
  struct LTelem *next;
} LTelem;

/* LM.  Reads return 0, 24200000 when there is no row, or a code. */
/* Reads MSGCLASS and MSGTEXTLM of cn into rec (not cleared first: on a miss
   they keep their values); CN becomes cn and next null in every case. */
ZYN_NODISCARD int getLMelemByCn(int32_t cn, LMelem *rec);
/* Every row: the first into head (not cleared first), the others into
   records allocated with calloc and chained behind it.  LM has no free
   function: the caller frees the chained records one by one with free(). */
ZYN_NODISCARD int getLMelemList(LMelem *head);
/* Deletes the row of cn.  0, 256180 when there is none, or a code. */
ZYN_NODISCARD int delLMelem(int32_t cn);
/* Inserts CN, MSGCLASS, MSGTEXTLM.  0, 256274 when the CN exists, 256482
   for a text field without its NUL, 99, or a code. */
ZYN_NODISCARD int insLMelem(LMelem *rec);
/* Rewrites MSGCLASS and MSGTEXTLM of rec->CN (SQL form: 0 also when no row
   has the CN; 256482 for a text field without its NUL). */
ZYN_NODISCARD int updLMelem(LMelem *rec);
/* CREATE TABLE LM and its index PRIM_LM; the OR of both results. */
ZYN_NODISCARD int createLMtable(void);

/* LT. */
/* Inserts every column (DTCREATED from its text; empty gives 0).  0, 256274
   when the MSGID exists, the date conversion's code (nothing written),
   256482, 99, or a code. */
ZYN_NODISCARD int insLTelem(LTelem *rec);
/* Frees the records chained behind head (for lists built by callers);
   head->next becomes null.  0. */
int freeLTlist(LTelem *head);
/* CREATE TABLE LT and its index PRIM_LT; the OR of both results. */
ZYN_NODISCARD int createLTtable(void);

/* Installs the catalogue's LT writer: numbers from rpddcn, rows through
   insLTelem (the node name and the station id cut to their columns). */
void lmlt_install_lt_writer(void);

/* The event log's part (RPXLOG_DB of core/base/eventlog.h), installed by
   zyn_core_start: a new command number (rpddcn); the LM row of cn (insLMelem's
   code); the KT row of type LM, status "qn", with the priority and now as
   DTCREATED and DTSCHEDULE (insKTelem's code). */
ZYN_NODISCARD int lmlt_db_number(int32_t *cn);
ZYN_NODISCARD int lmlt_db_insert_lm(int32_t cn, const char *msgclass, const char *text);
ZYN_NODISCARD int lmlt_db_insert_kt(int32_t cn, int16_t priority, const char *now);

#ifdef __cplusplus
}
#endif
#endif
