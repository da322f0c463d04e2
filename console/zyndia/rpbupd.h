/* The refresh of the command dialog's send list DDT1 and receive list DDTR
   while a page is on screen, and the old-style lists that fill those pages
   straight from the tables when the environment key ZYNDIA_OLDLIST switches
   the in-memory lists off.  The dialog's one thread.

   A page of either list: fields 1 and 2 the date and time, 3 and 4 the
   caller's user and file-name patterns, then (N - 5) / 6 lines of six
   fields (option, VDSN, station, month/day, hour:minute, states).  The
   extra values of line k: DDT1 -(2k-1) the send entry, -2k its transfer;
   DDTR -(3k-2) the incoming file, -(3k-1) its delivery, -3k the receiver. */
#ifndef ZYN_CONSOLE_ZYNDIA_RPBUPD_H
#define ZYN_CONSOLE_ZYNDIA_RPBUPD_H

#include <stdint.h>

#include "console/lpbvs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Refreshes the date and the states of the lines lines of the page of
   DDT1 or DDTR in vs: the in-memory list's refresh, or with the old-style
   lists the command rows of the lines again.  0; 99 when a stream fails,
   when a DDTR line's recipient row or delivery command is gone (its
   "incons.DB" line in the message buffer; the lines before it keep their
   new values), or for another mask ("rpbupd: Type <mask> not supported"
   on standard output). */
int rpbupd(const char *mask, LPBVS *vs, int16_t lines);

/* Old-style page page (from 0) of DDT1 from the selection stream caller
   (DDT0: 2 station, 3 receiver, 4 sender and 5 local-file patterns): the
   sender's send entries in ascending number whose local file matches and
   whose command row exists, one line per recipient row that matches.
   *lines: lines written; *count: the row counter, lines per page + 1 when
   a further line follows the page.  0; 99 when a stream fails. */
int rpbold_ddt1_page(LPBVS *list, LPBVS *caller, int16_t page, int16_t *lines, int16_t *count);

/* Old-style page of DDTR from DDT0 (2 sending station, 3 sending user, 4
   receiver and 5 local-file patterns, 6 days back, "365" when empty): the
   recipient rows of the local station in ascending incoming-file number;
   a row without delivery only under the file pattern "*", a delivery ended
   before the days back never.  *lines and *count as for DDT1. */
int rpbold_ddtr_page(LPBVS *list, LPBVS *caller, int16_t page, int16_t *lines, int16_t *count);

#ifdef __cplusplus
}
#endif
#endif
