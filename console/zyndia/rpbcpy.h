/* The copy action of the command dialog: the line picked on a list mask goes
   back into a field of the mask below it, or a detail, change or delete mask
   pushed over a list is filled from the database by the key values the list
   keeps for that line (the selected row, dia_selected_row).  The dialog's
   one thread. */
#ifndef ZYN_CONSOLE_ZYNDIA_RPBCPY_H
#define ZYN_CONSOLE_ZYNDIA_RPBCPY_H

#include "console/lpbvs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Copies by the names of the mask on screen and its caller (the mask below
   it): SNDDL into SNDL (also given as SNDL over SNDDL), SIDL, DSNL, DRNL
   and CDSE1 into their callers, SNDAP's caller into the send values, and
   the detail masks DSPT, DSPR, CDREC, CDRE, RE1, REU, SUSR, UUSR, DUSR,
   SJSS, UJSS and DJSS from the tables.  0; 99 without a line picked (but
   for SNDAP and CDSE1), for a stream that cannot be read or written, a
   caller the mask needs that is not there, a row that another row names
   but that is missing (its "incons.DB" line in the message buffer) or a
   mask without copy ("rpbcpy: type <mask> not supported" on standard
   output).  A receive entry that is gone sets the error flag with
   RE_NOT_PENDING in the message buffer and gives 0, nothing written. */
int rpbcpy(const char *mask, LPBVS *vs, const char *caller, LPBVS *caller_vs);

/* The name of station sid into out (31 bytes) when the table read
   succeeds; out is not touched otherwise.  The table layer's result. */
int rpb_station_name(char *out, const char *sid);

#ifdef __cplusplus
}
#endif
#endif
