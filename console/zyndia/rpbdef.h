/* The default values of the command dialog's selection and entry masks:
   written into the mask's stream before the operator sees it (and, for the
   send request, into the send values kept between SND and SNDAP).  The
   dialog's one thread. */
#ifndef ZYN_CONSOLE_ZYNDIA_RPBDEF_H
#define ZYN_CONSOLE_ZYNDIA_RPBDEF_H

#include "console/lpbvs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The defaults of mask SND, SNDAP, SNDL, DDT0, CRRE, RE, CUSR, JS or CJSS
   into vs; the fields not named keep their values, so that a second call
   gives the same.  0; 99 for another mask (nothing written) or a stream
   that cannot be written. */
int rpbdef(const char *mask, LPBVS *vs);

#ifdef __cplusplus
}
#endif
#endif
