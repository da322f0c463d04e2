/* The stop-listening event of a listener that the transmitter started: the
   descriptor it passed on the command line after /H.  A receiving driver
   sets it as soon as it has taken its one call, so that the transmitter
   starts the next listener at once. */
#ifndef ZYN_COMM_LINE_RPLSTOPL_H
#define ZYN_COMM_LINE_RPLSTOPL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the event of handle (an eventfd; setting it twice changes nothing
   for the transmitter).  0, or the system error of the failed write (EBADF
   for a handle that is no descriptor). */
int rplSetStopListenEvent(long handle);

#ifdef __cplusplus
}
#endif
#endif
