/* Command field cache: single fields of a command and of the rows behind it
   (send entry, send job, incoming file, delivery, file description,
   recipient), read and written by command number and field name (rpdcch),
   and the older cache of KT rows by field number (rpdch).  One cache per
   process, one thread at a time; values cached here are not refreshed when
   another process changes a row. */
#ifndef ZYN_CORE_TABLES_FIELDCACHE_H
#define ZYN_CORE_TABLES_FIELDCACHE_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Operations. */
#define DBCGET 123  /* copy the field's value into data */
#define DBCSET 124  /* put length bytes of data into the cache only */
#define DBCUPDT 125 /* write the value to the database, then to the cache */
#define DBCDEL 126  /* drop the command's fields ("ALL": the whole cache) */
#define DBCDELALL 127 /* rpdch: drop every entry */

/* Results of rpdcch. */
#define DBC_OK 0
#define DBC_E_VALUE 4   /* the value could not be read or written */
#define DBC_E_OP 8      /* unknown operation */
#define DBC_E_TABLE 16  /* the field table or the command's table could not be made */
#define DBC_E_LONG 99   /* a cached value longer than 32767 bytes */

/* Longest value the cache hands out. */
#define DBC_VALUE_MAX 32767
/* The pseudo-field of every command type: who originated it (26 characters
   and NUL). */
#define DBC_ORIGINATOR "Originator"
#define DBC_ORIGINATOR_SIZE 27

/* rpdcch (operation, command number as decimal text, field name, data,
   length).  Texts travel with their NUL in the size of their row field
   (CHAR(n): n + 1 bytes; dates 20 bytes), INTEGER as int32_t, SMALLINT as
   int16_t, CNTBYTE as int64_t.  DBCGET copies the value's size into data (at
   most length bytes when length > 0); DBCSET and DBCUPDT take length bytes
   of data (a text up to its NUL).  A derived field (taken from a related
   row) cannot be written: DBCUPDT prints
   "cch_special_put: kt = \"%s\", field = \"%s\"\n" and gives 4.  An unknown
   field gives 4.  Results above. */
ZYN_NODISCARD int rpdcch(int operation, const char *cn, const char *field, void *data, int length);

/* rpdch field numbers of KT. */
#define RPDCH_STATUS 5     /* char[3] */
#define KT_CMDTYPE 8       /* char[3] (read only) */
#define RPDCH_ERRORCODE 9  /* int16_t (write only) */

/* rpdch (operation, command number, field number, data): 123 copies STATUS
   or KT_CMDTYPE of the command's KT row into data; 125 writes STATUS (text)
   or ERRORCODE (16-bit) to the row and the cached copy; 126 releases the row
   of the entry used last (its next use reads it again); 127 releases every
   entry.  0; -1 the KT row cannot be read (125: the write's code when it
   fails); 8 command number 0 (except 127), an unknown operation or bad data;
   12 a field number the operation does not know. */
ZYN_NODISCARD int rpdch(int operation, int32_t cn, int field, void *data);

#ifdef __cplusplus
}
#endif
#endif
