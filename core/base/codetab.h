/* Code tables of the static core: converts bytes in place through a 256-byte
   table, read from a code-table file or taken from the built-in tables (the
   system's 8-bit code to EBCDIC and back).  Tables are cached per process;
   one thread at a time. */
#ifndef ZYN_CORE_BASE_CODETAB_H
#define ZYN_CORE_BASE_CODETAB_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes of lpcoco. */
#define LPCOCO_OK 0
#define LPCOCO_ESHORT 8     /* the table file holds fewer than 256 numbers */
#define LPCOCO_ENOTABLE 12  /* no table file, and the name begins with neither "A" nor "E" */
#define LPCOCO_ENOCACHE 16  /* the cache cannot be created */
#define LPCOCO_ECACHE 99    /* the table cannot be cached */

/* Converts length bytes of data in place: byte value v becomes table[v].
   The table is found by name:
     "T" + file name  the file itself; the "T" is removed from name in place,
                      so name must be writable;
     any other name   the data-set name DSN_COCO of the name (INIT/rtc +
                      its first five characters + ".dat"); when that file
                      cannot be opened, a name beginning with "A" takes the
                      built-in table AE (8-bit code to EBCDIC), one beginning
                      with "E" the built-in table EA (EBCDIC to 8-bit code).
   A table file holds at least 256 decimal numbers separated by white space;
   the low byte of each counts, anything after the 256th is ignored.  Tables
   read from a file are cached under the name as it stands after reading.
   A name whose first five characters hold a path separator or ".." is
   refused with 12.  A length of 0 or less changes nothing.
   Returns one of the codes above. */
ZYN_NODISCARD int lpcoco(char *name, char *data, long length);

#ifdef __cplusplus
}
#endif
#endif
