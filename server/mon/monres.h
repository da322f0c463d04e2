/* The monitor's resources check (the central file system can be written,
   the database answers, enough free space) and its error-exit job.  The
   monitor's thread only. */
#ifndef ZYN_SERVER_MON_MONRES_H
#define ZYN_SERVER_MON_MONRES_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* checkResources: writes and removes the check file DSN_RES_TEMP + "." +
   ZYNID up to DBTO times, DBDL seconds apart (DBTO 0 or less: no attempt,
   passed); reads the monitor's user row (other failures than "no row" log
   DBERR); compares the free space of DB, TEMP, TRACEDIR, USRDAT, SPINDIR,
   SPOUTDIR and SPFILESDIR with DISKSPACEERR (runs diskspaceerr in every
   cycle) and DISKSPACEWARN (runs diskspacewarn at most once per
   DISKSPACEDELAY seconds, never in a cycle with an error).  0 when the
   check file could be written, 1 when not. */
ZYN_NODISCARD int checkResources(void);

/* startErrorEx (code): submits the job RECERREX ("recerrex") of the
   SYSTEM directory with the termination text of the code as its
   parameters.  0 or 99. */
ZYN_NODISCARD int startErrorEx(int code);

/* The command line checkResources runs for a shortage: program, the list
   of paths, the threshold and the smallest free space, each value quoted
   for the shell (out: size bytes).  0, or 8 when it does not fit. */
ZYN_NODISCARD int mon_space_command(const char *program, const char *list, int64_t threshold, int64_t smallest,
                                    char *out, int size);

/* The length of one "second" of the DBDL waits in milliseconds (1000;
   tests shorten it).  Values below 1 restore 1000. */
void mon_res_set_second_ms(int ms);

/* Back to the state of a new process (no warning given yet). */
void mon_res_reset(void);

#ifdef __cplusplus
}
#endif
#endif
