/* Hex dump of byte buffers and the wildcard match of texts against "*" and
   "?" patterns.  The wildcard match is stateless and safe from any thread;
   a dump writes to the caller's stream and callback only. */
#ifndef ZYN_CORE_BASE_HEXDUMP_H
#define ZYN_CORE_BASE_HEXDUMP_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Dump modes of lpdump_hexwrite. */
#define LPDUMP_LINES 0   /* offset, hexadecimal field, character field */
#define LPDUMP_COLUMNS 1 /* three-line columns: high digits, low digits, characters */

/* Callback of a dump: receives one line with its "\n". */
typedef void (*lpdump_line_fn)(const char *text);

/* Prepares a dump of count bytes: three bytes per input byte (upper-case
   hexadecimal digit of the high and of the low four bits, the byte itself
   when printable, else '.'), not NUL-terminated, allocated with malloc (the
   caller frees it).  *out stays null when no memory can be had or count is
   negative. */
void lpdump_hexprep(char **out, const void *bytes, long count);

/* Writes the prepared dump of count input bytes: mode 0 as lines of a width
   of width characters, mode 1 in blocks of width bytes; each line goes to the
   trace, to fp (flushed) and to fn.  Nothing without fp and fn, without a
   prepared dump, or when count or width is not positive. */
void lpdump_hexwrite(int16_t mode, const char *prep, long count, int width, FILE *fp, lpdump_line_fn fn);

/* 1 when text matches pattern ("*" any run of characters, also none; "?"
   exactly one character; every other character itself, case-sensitive),
   else 0.  Time is bounded by the product of the two lengths. */
int16_t lp_wildcard_match(const char *text, const char *pattern);

#ifdef __cplusplus
}
#endif
#endif
