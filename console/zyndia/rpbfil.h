/* The file-name field of the command dialog's receiver masks: the local
   file of the send request being prepared. */
#ifndef ZYN_CONSOLE_ZYNDIA_RPBFIL_H
#define ZYN_CONSOLE_ZYNDIA_RPBFIL_H

#include "console/lpbvs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* SNDDL, SNDL: field 1 := the DSN of the send request (emptied without
   one).  0; 99 when the stream cannot be written, or for another mask
   ("rpbfil: type <mask> not supported" on standard output). */
int rpbfil(const char *mask, LPBVS *vs);

#ifdef __cplusplus
}
#endif
#endif
