/* Date and time service of the static core: dates as "YYYY/MM/DD HH:MM:SS"
   texts (local time), intervals as "y/m/d h:m:s" texts, OFTP date fields.
   One entry point with a function code.  One thread at a time. */
#ifndef ZYN_CORE_BASE_RPXDT_H
#define ZYN_CORE_BASE_RPXDT_H

#include <stdint.h>
#include <time.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Function codes of rpxdt and their further arguments. */
#define DT_NOW 1          /* char *date_out */
#define DT_FROM_S 2       /* char *date_out, const char *date */
#define DT_COMPARE 3      /* short *result, const char *date1, const char *date2 */
#define DT_ADD 4          /* char *date (in and out), const char *interval */
#define DT_DIFF 5         /* char *interval_out, const char *date1, const char *date2 */
#define DT_SUB 6          /* char *date (in and out), const char *interval */
#define DT_INT_ADD 7      /* char *interval1 (in and out), const char *interval2 */
#define DT_INT_SUB 8      /* char *interval1 (in and out), const char *interval2 */
#define DT_INT_MUL 9      /* char *interval (in and out), double factor */
#define DT_TO_ODT 10      /* char *odt_out (14 bytes), const char *date */
#define DT_FROM_ODT 11    /* char *date_out, const char *odt (14 bytes) */
#define DT_TO_S 12        /* char *date_out, const char *date */
#define DT_SPLIT_SHORT 13 /* char *mmdd_out (6), char *hhmm_out (6), const char *date */
#define DT_SPLIT 14       /* char *ymd_out (11), char *hms_out (9), const char *date */
#define DT_NEXT_TIME 15   /* char *date_out, const char *time "H:M:S" */
#define DT_TIME_TO_INT 16 /* char *interval_out, const char *time "H:M:S" */
#define DT_FROM_TM 17     /* char *date_out, const struct tm *tm */
#define DT_NOW_MS 18      /* char *date_out, char *ms_out (4) */
#define DT_RANDOM 19      /* char *date_out */

/* Buffer sizes: a date text needs 20 bytes, an interval text 40, an OFTP
   date and time field 14 (six digits, NUL, six digits, NUL). */
#define RPXDT_DATELEN 20
#define RPXDT_INTLEN 40
#define RPXDT_ODTLEN 14

/* Return codes. */
#define RPXDT_OK 0
#define RPXDT_EFUNC 4     /* unknown function code */
#define RPXDT_EINVAL 8    /* malformed date, interval or time */
#define RPXDT_ECONV 12    /* the date cannot be converted to a time value */
#define RPXDT_ETOOLONG 16 /* interval result too long, or more than 24855 days to add */
#define RPXDT_EFAIL 99    /* the time cannot be broken down, or DT_NEXT_TIME failed */

/* Runs function code `code` with the further arguments listed above.
   Output buffers belong to the caller and have the sizes above.
   Returns one of the codes above. */
ZYN_NODISCARD int rpxdt(int code, ...);

/* Years * 31536000 + months * 2592000 + days * 86400 + hours * 3600 +
   minutes * 60 + seconds of an interval text.  0, or 8 unless the text
   holds six numbers. */
ZYN_NODISCARD int rpxdt_interval_to_seconds(const char *interval, int64_t *seconds);

/* Writes seconds as an interval of days, hours, minutes and seconds (years
   and months 0), every part negated for a negative input, into out (40
   bytes).  0, 8 for a null output, 16 when the days do not fit. */
ZYN_NODISCARD int rpxdt_seconds_to_interval(char *out, int64_t seconds);

#ifdef __cplusplus
}
#endif
#endif
