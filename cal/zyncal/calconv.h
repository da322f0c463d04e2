/* The older layouts of the call-interface records (interface versions 200
   and 202) and their conversion to and from the current records.  The older
   records are byte images of fixed size: programs built elsewhere pass them,
   so every field is read and written at its documented offset, integers
   little-endian.  Pure functions; safe across threads. */
#ifndef ZYN_CAL_ZYNCAL_CALCONV_H
#define ZYN_CAL_ZYNCAL_CALCONV_H

#include <stddef.h>
#include <stdint.h>

#include "core/base/calrec.h"
#include "core/cmd/zyncal.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Interface versions. */
#define ZYNCAL_VERSION_200 200
#define ZYNCAL_VERSION_202 202
#define ZYNCAL_VERSION_CURRENT 207

/* The older records as their callers hold them. */
typedef struct ZynCalSendEntry200 {
  unsigned char bytes[580];
} ZynCalSendEntry200;
typedef struct ZynCalSendEntry202 {
  unsigned char bytes[616];
} ZynCalSendEntry202;
typedef struct ZynCalResidentEntry200 {
  unsigned char bytes[704];
} ZynCalResidentEntry200;
typedef struct ZynCalResidentEntry202 {
  unsigned char bytes[978];
} ZynCalResidentEntry202;
typedef struct ZynCalJobStartEntry200 {
  unsigned char bytes[404];
} ZynCalJobStartEntry200;

/* 1 when version has older layouts (200 or 202), else 0: the caller's
   records are then current ones. */
int zyncal_conv_is_old(int version);

/* Current to older, into the caller's record old (of the version's size).
   Version 200 refuses with -1 when a station id it holds in 4 bytes has
   more than 3 characters; old is then untouched.  Bytes of old that no
   field covers are left as they were; a text is cut to the older width
   less one.  Any version other than 200 and 202 copies the whole current
   record.  0 or -1. */
int zyncal_conv_send_out(int version, const ZynCalSendEntry *cur, void *old);
int zyncal_conv_resident_out(int version, const ZynCalResidentEntry *cur, void *old);
int zyncal_conv_jobstart_out(int version, const ZynCalJobStartEntry *cur, void *old);

/* Older to current: cur is cleared, then every field of the older layout
   copied to its current place; fields the older layout lacks stay empty or
   0.  Any other version copies the whole record. */
void zyncal_conv_resident_in(int version, const void *old, ZynCalResidentEntry *cur);
void zyncal_conv_jobstart_in(int version, const void *old, ZynCalJobStartEntry *cur);

#ifdef __cplusplus
}
#endif
#endif
