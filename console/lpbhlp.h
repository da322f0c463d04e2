/* Field help: pages of a help text file in the value stream of a help
   mask.  The help file of a name is "rh" + the first letter of the
   language + the first five characters of the name + ".hlp" in the SYSTEM
   directory (data set DSN_HLP); a line beginning with "\FIELD(n)" starts
   the help of field n and is never shown.

   Stream of the help mask (n values): 1 the help name in single quotes,
   2 the key hints (UDIF/HELP_PFK_LIST: 1 for the help of one field), 3 the
   page end (UDIF/HELP_END: 1 when a later page exists), 4 to n the lines
   of the page: n - 4 lines a page.  HELP_NOT_AVAIL and HELP_INV_FIELD go
   into the message buffer (lpbmsg_buffer), the texts of values 2 and 3
   through the list-message buffer. */
#ifndef ZYN_CONSOLE_LPBHLP_H
#define ZYN_CONSOLE_LPBHLP_H

#include <stdint.h>

#include "console/lpbvs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* By the first character of operation: "D" ends the help (closes the file);
   "I" the help of field (0: the whole file) with the stream's value count
   less 4 lines a page, page 0; "A" the whole file with the lines a page of
   the last "I" (else of the stream), page 0; any other text a signed page
   step ("+1", "-1"; no digits: 0), kept within the first and last page.
   Except for D the stream is cleared and filled.  0; 99 when a stream
   operation or the file's name fails, or the stream has no room for a
   line. */
int lpbhlp(const char *operation, const char *name, int16_t field, LPBVS *vs);

/* For tests and the programs: the current page (from 0), the last page and
   the number of help lines. */
int lpbhlp_page(void);
int lpbhlp_last_page(void);
int lpbhlp_line_count(void);

#ifdef __cplusplus
}
#endif

#endif
