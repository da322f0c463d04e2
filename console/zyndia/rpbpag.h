/* The list pages of the dialog: one page of rows for the list mask on
   screen, chosen by the mask's name, its filters read from the mask below
   (the caller).  The paging state belongs to the mask's context and is
   passed in.  One thread. */
#ifndef ZYN_CONSOLE_ZYNDIA_RPBPAG_H
#define ZYN_CONSOLE_ZYNDIA_RPBPAG_H

#include <stdint.h>

#include "console/lpbvs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills the page of mask (SNDDL, SIDL, DSNL, DDT1, DRNL, DDTR, CDSE, REL,
   USRL, JSSL) into vs.  parm steps the page first: a text beginning with
   none of "0123456789+-" starts the list afresh (page 0), a number above 0
   goes to the next page while there is one, below 0 to the previous one
   while there is one, 0 and "" show the same page.  The page is cleared
   whenever it is built (SNDDL keeps its field 1).  Afterwards *lines holds
   the rows written and *at_end 1 when no further row passes the list's
   filters; UDIF/TABLE_ROWS (first and last row number, at-end) is in the
   message buffer.  caller is "" and caller_vs null without a mask below.
   0; 99 when a value cannot be read or written, memory fails, the list
   finds its data inconsistent (the message buffer says how) or the mask
   (or its caller) is not one the lists take ("rpbpag: Type <%s> not
   supported" on standard output). */
int rpbpag(const char *parm, const char *mask, LPBVS *vs, const char *caller, LPBVS *caller_vs, int16_t *page,
           int16_t *lines, int16_t *at_end);

#ifdef __cplusplus
}
#endif
#endif
