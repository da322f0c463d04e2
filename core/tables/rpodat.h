/* Partner OFTP parameters: the one place through which the communication
   program and the core read a partner station's OFTP parameters, by a
   numeric code.  The station's OP row is kept in a process-wide cache, its
   empty columns completed from the system parameters of the same names; a
   few identities may be overridden by environment variables.  One thread at
   a time. */
#ifndef ZYN_CORE_TABLES_RPODAT_H
#define ZYN_CORE_TABLES_RPODAT_H

#include <stddef.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Codes of rpodat.  arg is a station id unless said otherwise; out (and
   out2, out3 where named) receive the value in the type given, in a buffer
   of at least the size given (texts NUL-terminated, cut to fit). */
#define RPODAT_GET 1         /* out ODETTEID char[26], out2 PSWFROM char[9], out3 PSWTO char[9] (each may be null) */
#define RPODAT_SID_OF_OID 2  /* arg an ODETTE id; out the station id char[17] */
#define RPODAT_PARAM 3       /* arg a system parameter name; out its value in its own type (char[41] for a text) */
#define RPODAT_SENDBLOCKS 4  /* int32_t */
#define RPODAT_RECVBLOCKS 5  /* int32_t */
#define RPODAT_OCREVAL 6     /* int32_t */
#define RPODAT_OEXBUF 7      /* int32_t, limited to 128..99999 */
#define RPODAT_CODEIN 8      /* char[5] */
#define RPODAT_CODEOUT 9     /* char[5] */
#define RPODAT_USERFIELD 10  /* char[10] */
#define RPODAT_RETRY 11      /* char[20] */
#define RPODAT_EERP_IN 12    /* char[10] */
#define RPODAT_EERP_OUT 13   /* char[10] */
#define RPODAT_VDSNCHAR 14   /* char[10] */
#define RPODAT_FLUSH 15      /* drops the whole cache (arg and outs unused); 0 */
#define RPODAT_LOCAL_ODID 16 /* the environment variable "LOCAL_ODID_<sid>" char[26]; no cache */
#define RPODAT_FLAGCOMP 17   /* int16_t */
#define RPODAT_FLAGCRYP 18   /* int16_t */
#define RPODAT_EXTPARM 19    /* out the name (const char *) of a station extension parameter, out2 its value char[30] */
#define RPODAT_ROUTING 20    /* char[2] */
#define RPODAT_SECURITY 21   /* char[10] */
#define RPODAT_USEPKI 22     /* char[4] */
#define RPODAT_USEULS 23     /* char[9] */
#define RPODAT_OFTPLEV 24    /* char[2] */
#define RPODAT_USERSEP 25    /* char[2] */
#define RPODAT_DIRECTION 26  /* char[2] */
#define RPODAT_COMPFLAGS 27  /* char[16] */
#define RPODAT_CRYPFLAGS 28  /* char[16] */

/* Result of an unknown code, a null or over-long argument, or a missing
   identity. */
#define RPODAT_ERR_ARGS 99

/* Limits of the exchange buffer size that code 7 hands out. */
#define RPODAT_OEXBUF_MIN 128
#define RPODAT_OEXBUF_MAX 99999

/* The three outputs of code 1 as one record (the passwords are secrets:
   never traced or logged). */
typedef struct RPODATREC {
  char ODETTEID[26]; /* at most 25 characters */
  char PSWFROM[9];
  char PSWTO[9];
} RPODATREC;

/* rpodat (code, arg, out, out2, out3): one partner parameter by the table
   above.
   - 1: the station's entry; 0 when its OP row was read (now or before: a
     station without a row stays cached with defaulted values, and later
     calls answer 0 with an empty ODETTEID).  When the row cannot be read:
     ODETTEID from "LOCAL_ODID_<sid>" with 0, else empty and 99.
   - 2: the station of an ODETTE id (at most 25 characters, trailing blanks
     removed), from the cache, else from its OP row (then cached), else from
     the environment variable "LOCAL_SID_<oid>" (nothing cached); else the
     read's code (24200000 or 256180 when no row has it).
   - 3: rpdprm "get" of the parameter; its result.
   - 4-14, 17, 18, 20-28: 0 (a station without an OP row yields the defaulted
     values).  Code 7 raises a size below 128 to 128 and lowers one above
     99999 to 99999, in the cache too, and logs SENDER/INVALID_OEXBUF.
   - 15: 0.  16: 0, or 99 with an empty out without the variable.
   - 19: the LX row's value; the read's code.
   Any other code, a null out, a null arg or a station id longer than 16
   characters: 99 (text outputs are then empty). */
ZYN_NODISCARD int rpodat(int code, const char *arg, void *out, void *out2, void *out3);

/* Drops the whole cache (code 15); 0. */
int rpodatFreeCache(void);

/* rpodat for the text codes (1: the ODETTEID; 2, 8-14, 16, 20-28) into out
   of size bytes, through the same cache.  rpodat's result; for the column
   codes (8-14, 20-28) of a station without an OP row the code of its read
   (24200000), not the defaulted value; 99 also when the value is longer
   than size - 1.  out is empty unless 0 is returned. */
ZYN_NODISCARD int rpodat_text(int code, const char *id, char *out, int size);

/* The ODETTE id of station sid (code 1) into oid (size bytes, NUL-terminated;
   empty unless 0 is returned): the agent notifications' source of the local
   ODETTE id, installed by zyn_core_start.  0; 99 for a null oid, size 0 or
   an id that does not fit; else rpodat's code. */
int rpodat_odette_id(const char *sid, char *oid, size_t size);

#ifdef __cplusplus
}
#endif
#endif
