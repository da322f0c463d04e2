/* Checked conversions between the texts of command parameters and the numbers
   stored in table rows, and the system's version text.  Stateless apart from
   the version buffer; safe from any thread except rpx_version_text. */
#ifndef ZYN_CORE_BASE_CMDVALUE_H
#define ZYN_CORE_BASE_CMDVALUE_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Conversion codes of rpxcnv (destination, source). */
#define S_TO_PRIO 1  /* text -> 16-bit priority 1..100 */
#define S_TO_CNT 2   /* text -> 32-bit integer, -1 or more */
#define S_TO_FLAG 3  /* text -> 16-bit flag 0 or 1 */
#define S_TO_CN 4    /* text of digits only -> 32-bit command number */
#define S_TO_I 5     /* text -> 16-bit integer */
#define S_TO_L 6     /* text -> 32-bit integer, any value */
#define PRIO_TO_S 7  /* 16-bit priority 1..100 -> text of 3 characters */
#define CNT_TO_S 8   /* 32-bit integer 0 or more -> text (12 bytes) */
#define FLAG_TO_S 9  /* 16-bit flag -> "0" or "1" */
#define CN_TO_S 10   /* 32-bit command number 0 or more -> text (12 bytes) */
#define I_TO_S 11    /* 16-bit integer -> text (7 bytes) */
#define L_TO_S 12    /* 32-bit integer -> text (12 bytes) */

/* Results of rpxcnv. */
#define CNV_OK 0
#define CNV_BADCODE 20 /* code outside 1..12 */
#define CNV_RANGE 24   /* out of range or not convertible */

/* Converts source into destination by code (texts are NUL-terminated; a
   destination text has room for the stated length plus NUL).  0, 24 out of
   range or not convertible (the destination may have been written), 20 bad
   code. */
ZYN_NODISCARD int rpxcnv(int code, void *destination, const void *source);
/* rpxcnv S_TO_CN. */
ZYN_NODISCARD int rpxscn(int32_t *cn, const char *text);
/* rpxcnv code 1. */
ZYN_NODISCARD int rpxspr(int16_t *priority, const char *text);
/* rpxcnv code 7 (destination of at least 4 bytes). */
ZYN_NODISCARD int rpxprs(char *text, const int16_t *priority);
/* rpxcnv CN_TO_S (destination of at least 12 bytes). */
ZYN_NODISCARD int rpxcns(char *text, const int32_t *cn);

/* The version banner: product word, edition, version number and the maker's
   notice, in a static buffer rewritten by each call.  Never null. */
const char *rpx_version_text(void);

#ifdef __cplusplus
}
#endif
#endif
