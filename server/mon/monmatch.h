/* Choice of the resident receive entry that fits a delivery best.  The
   monitor's thread only (the list of receive entries is cached per
   process). */
#ifndef ZYN_SERVER_MON_MONMATCH_H
#define ZYN_SERVER_MON_MONMATCH_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The delivery settings a receive entry hands over (all zero without an
   entry). */
typedef struct RE_SETTINGS {
  char dsn_local[255];
  char s_replace[2];
  char s_disp[2];
  int16_t flg_tstamp;
  char dsn_batchjob[255];
  char s_codetrans[2];
  char s_codetable[255];
  char s_vft[2];
} RE_SETTINGS;

/* re_field_score (pattern, value): 99 when equal; else 2 * L + 2 plus one
   for every pattern character that is neither '*' nor '?', L the length of
   the common beginning. */
int re_field_score(const char *pattern, const char *value);

#ifdef __cplusplus
}

/* C++ linkage: the communication program has a C function of this name. */
/* find_re (delivery's command number text, out entry number, out
   settings): among the receive entries whose command is "pn" and whose
   patterns UIDLOCAL, SIDSENDER, VDSN and UIDSENDER fit the delivery, the
   one with the highest score (the first of equal ones); 0 and an empty
   settings record when none fits.  When a field of the delivery cannot be
   read the delivery is held ("hn") and the OR of the read codes is
   returned. */
ZYN_NODISCARD int find_re(const char *cn_iz, int32_t *cn_re, RE_SETTINGS *settings);
#endif
#endif
