/* Partner-parameter service of the communication process: the ODETTE id and
   the OFTP passwords of a station, and single partner parameters as text.
   Process-wide cache, one thread at a time. */
#ifndef ZYN_CORE_TABLES_RPODAT_H
#define ZYN_CORE_TABLES_RPODAT_H

#include <stddef.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Code of rpodat: fill the record from the station's partner parameters. */
#define RPODAT_GET 1
/* Code of rpodat: drop the process's cache, so that the next read goes to
   the table (station id and record may be null); 0. */
#define RPODAT_FLUSH 15

/* Codes of rpodat besides 0 and the table layer's read codes (24200000 when
   the station has no OP row). */
#define RPODAT_ERR_ARGS 99 /* null station id or record, an id longer than 16 characters, unknown code */

/* The partner parameters of a station: the ODETTE id first, then the two
   OFTP passwords (secrets: never traced or logged). */
typedef struct RPODATREC {
  char ODETTEID[26]; /* at most 25 characters */
  char PSWFROM[9];
  char PSWTO[9];
} RPODATREC;

/* rpodat (code, station id, out record, two further arguments passed as 0).
   RPODAT_GET fills *out from the station's OP row, read once per station
   and kept for the process (an empty column is taken from the text system
   parameter of the same name).  *out is cleared first.  0, 24200000 no OP
   row, another code of the read, or 99. */
ZYN_NODISCARD int rpodat(int code, const char *sid, RPODATREC *out, int arg4, int arg5);

/* The ODETTE id of station sid (rpodat RPODAT_GET) into oid (size bytes,
   NUL-terminated; empty unless 0 is returned): the agent notifications'
   source of the local ODETTE id, installed by zyn_core_start.  0; 99 for a
   null oid, size 0 or an id that does not fit; else rpodat's code. */
int rpodat_odette_id(const char *sid, char *oid, size_t size);

/* Codes of rpodat_text: single partner parameters as text. */
#define RPODAT_SID_OF_OID 2  /* id: an ODETTE id; out: the station id that has it */
#define RPODAT_EERP_OUT 13   /* id: a station id; out: EERP_OUT */
#define RPODAT_FLUSH 15      /* drops the process's cache of rpodat (id and out unused) */
#define RPODAT_SECURITY 21   /* id: a station id; out: SECURITY */
#define RPODAT_USEULS 23     /* id: a station id; out: USEULS */

/* rpodat_text (code, station id or ODETTE id, out text of size bytes).  The
   station's OP row is read at every call; an empty column is taken from the
   text system parameter of the same name.  0; 24200000 (or 256180) no OP
   row for the id; 99 a null or over-long id, a null out, an unknown code, or
   a value longer than size - 1 (out is then empty); another code of the
   read.  Code 15 gives 0. */
ZYN_NODISCARD int rpodat_text(int code, const char *id, char *out, int size);

#ifdef __cplusplus
}
#endif
#endif
