/* Date and time conversions of libkoxutil: time values (seconds since 1970,
   32-bit, read as unsigned so that dates up to 2106 work; 0 is "no date") and
   the 19-character text "YYYY/MM/DD HH:MM:SS", local or UTC.  Stateless. */
#ifndef KOX_DATTIM_H
#define KOX_DATTIM_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KOX_ERR_DT_BREAKDOWN 24600000 /* value cannot be broken down */
#define KOX_ERR_DT_INVALID 24602000   /* text is not a valid date */
#define KOX_ERR_DT_RANGE 24603000     /* date is not a representable time value */

/* The current time value, also stored in *out when out is not null; -1 when
   the clock cannot be read. */
int32_t kox_time(int32_t *out);
/* Replaces the clock that kox_time reads by a function giving seconds since
   1970 (for tests that need a date on either side of 2038); null restores
   the system clock.  One clock per process. */
void kox_set_clock(int64_t (*clock)(void));
/* Orders two time values as the unsigned seconds they hold: -1 when a is
   earlier than b, 0 when equal, 1 when later.  Time values must be compared
   this way, never as the signed numbers of their 32 bits, which put every
   date after January 2038 before every earlier one. */
static inline int kox_time_cmp(int32_t a, int32_t b) {
  const uint32_t x = (uint32_t)a, y = (uint32_t)b;
  return x < y ? -1 : x > y ? 1 : 0;
}
/* Sleeps the given number of seconds; 0. */
int kox_sleep(int seconds);
/* Writes the value as text in local time (gmt: UTC) into out (20 bytes);
   0 gives the empty text.  0 or 24600000. */
ZYN_NODISCARD int long2dattim(int32_t value, char *out);
ZYN_NODISCARD int gmtlong2dattim(int32_t value, char *out);
/* Reads the text as local time (gmt: UTC) into *out; null, "" and "NULL" give
   0 with the value 0.  0, 24602000 (not a valid date) or 24603000 (before 1970
   or after 2106: *out holds the negative value, or 0). */
ZYN_NODISCARD int dattim2long(const char *text, int32_t *out);
ZYN_NODISCARD int dattim2gmtlong(const char *text, int32_t *out);

#ifdef __cplusplus
}
#endif
#endif
