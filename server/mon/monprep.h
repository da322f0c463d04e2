/* Send preparation: before a send job goes to the transmitter, the files
   that are to be compressed or encrypted are handed to the post-processing
   service as a job file, and the send job waits at the service ("c") until
   the monitor reads the finished job back; the others become ready ("f")
   and the transmitter is woken.  The monitor's thread only. */
#ifndef ZYN_SERVER_MON_MONPREP_H
#define ZYN_SERVER_MON_MONPREP_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* rpmsat (command number text), the handler of the internal command send.
   Every status change keeps the command's mode letter.
   - An end-to-end response (QS), a send job that wants neither compression
     nor encryption, or one whose file was post-processed already (DSNTEMP
     filled): "f", the transmitter is woken.
   - Otherwise the job file (DSN_CNV_JOB_IN of the command number) is
     written under its name plus ".tmp" and then renamed, so that the
     service never sees it incomplete; DSNTEMP gets the output file
     (DSN_CNV_TEMP made unique, in its "<zyntmp>" form) and STATUS "c".
   - Held ("h"): a field of the send job missing (CMD_INCONS), a key of the
     destination missing (INVALID_CRYPKEY), the job not handed over
     (ERR_TO_ZYNSP), or a USEPKI value other than J, Y or N
     (INVALID_VALUE_S).
   0; 99 when the status could not be read or written. */
ZYN_NODISCARD int rpmsat(const char *cn_text);

#ifdef __cplusplus
}
#endif
#endif
