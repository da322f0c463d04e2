/* Per-station extension parameters (table LX): read one, store one, list a
   station's parameters.  Uses the process's SQL connection: one thread at a
   time; one store is one transaction bracket, so no other process changes
   the row between its read and its write. */
#ifndef ZYN_CORE_ADMIN_RPDLX_H
#define ZYN_CORE_ADMIN_RPDLX_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Commands of rpdlx (low byte of the command). */
#define RPDLX_GET 1
#define RPDLX_SET 2
#define RPDLX_LIST 3
#define RPDLX_SET_TEXT 4

/* Value types named by callers. */
#define RPDLX_TEXT 1
#define RPDLX_INT32 4
#define RPDLX_INT16 8

/* Results. */
#define RPDLX_OK 0
#define RPDLX_CUT 4         /* get: the text did not fit and was cut */
#define RPDLX_BAD_COMMAND 8
#define RPDLX_NOT_FOUND 12  /* no such parameter (or the rows cannot be read) */
#define RPDLX_BAD_VALUE 16  /* store: unknown type, no value, station id too long */
#define RPDLX_BAD_TYPE 20   /* get: unknown type, or no buffer */
#define RPDLX_FAILED 99     /* store: the insert or update failed */

/* Longest parameter name and value text. */
#define RPDLX_NAME_MAX 11
#define RPDLX_VAL_MAX 29

/* rpdlx (command, station id, name, type, size, value): the station id is
   upper-cased in place.
     RPDLX_GET       reads the parameter name (cut to 11 characters and
                     upper-cased in a copy) into value: type 1 a text buffer
                     of size bytes (RPDLX_CUT when cut to size-1), 4 an
                     int32_t, 8 an int16_t, else 20; 12 when there is none.
     RPDLX_SET       rpdlxa with a copy of name cut and upper-cased.
     RPDLX_LIST      prints "LX Parameter %s.%s = %s\n" per parameter.
     RPDLX_SET_TEXT  value is a text "NAME=VALUE" (at most 43 characters
                     count); quotes around the value are removed; stored as
                     text; 16 without a value.
   Any other command: 8. */
ZYN_NODISCARD int rpdlx(int command, char *sid, const char *name, int16_t type, int32_t size, void *value);

/* Stores one parameter (station id and name upper-cased in place, name
   counted to 11 characters): value is a text (type 1, cut to 29), an
   int32_t (4) or an int16_t (8).  0, 16 another type, 99 the write failed. */
ZYN_NODISCARD int rpdlxa(char *sid, char *name, int16_t type, void *value);

/* Calls fn with station id, name and value for every parameter of the
   station (upper-cased in place), in the order read; without fn prints the
   lines of RPDLX_LIST.  0, or 12 when the station has none. */
typedef int (*rpdlx_list_fn)(const char *sid, const char *name, const char *value);
ZYN_NODISCARD int rpdlxl(char *sid, rpdlx_list_fn fn);

#ifdef __cplusplus
}
#endif
#endif
