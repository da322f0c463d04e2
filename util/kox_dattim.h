/* Date and time conversions of libkoxutil: time values (seconds since 1970,
   32-bit) and the 19-character text "YYYY/MM/DD HH:MM:SS", local or UTC. */
#ifndef KOX_DATTIM_H
#define KOX_DATTIM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KOX_ERR_DT_BREAKDOWN 24600000 /* value cannot be broken down */
#define KOX_ERR_DT_INVALID 24602000   /* text is not a valid date */
#define KOX_ERR_DT_RANGE 24603000     /* date is not a representable time value */

int32_t kox_time(int32_t *out);
int kox_sleep(int seconds);
int long2dattim(int32_t value, char *out);
int gmtlong2dattim(int32_t value, char *out);
int dattim2long(const char *text, int32_t *out);
int dattim2gmtlong(const char *text, int32_t *out);

#ifdef __cplusplus
}
#endif
#endif
