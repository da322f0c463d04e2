#pragma once
/* The Eicon X.25 driver: OFTP over the card library libex25.so (the kit's
   in platform/x25board/ex25.h), loaded with dlopen from the installation's
   library directory.  The library's requests end asynchronously in its
   own thread; the completion routine stores the result and counts up an
   eventfd, which ends the driver's wait (there is no alertable wait: the
   event is the only way).  Each wait also watches the transmitter's stop
   event, within the station's TIMEOUT (60 s for 0).  One connection per
   process, one thread.  Results: 0 done, 97 a stop request, 99 a failure
   (logged), 2000101 the call was cleared or reset (cause and diagnostic in
   the out places), 95 nothing read within a second after an ESID. */
#include <cstdint>

#include "comm/line/rplx.h"

#define EICON_RC_CLEARED 2000101
#define EICON_RC_NO_DATA 95

extern "C" {

/* Calls the partner's XADDRESS from the own address (partner->
   LOCAL_XADDRESS; one with a character that is no digit is sent empty) on
   the partner record's port; a 'P' in the local VC joins the permanent
   virtual circuit numbered by the partner record's port instead. */
int X25_snd_attach(const X25LineParms *local, const X25LineParms *partner, int *cause, int *diagnostic);
/* Listens on the local XADDRESS (a 'P' in VC: joins the circuit numbered by
   the local port), sets the stop-listening event (not 0) as the wait ends,
   except on the end request; the caller's address into partner->XADDRESS
   (partner may be null). */
int X25_rcv_attach(const X25LineParms *local, X25LineParms *partner, long stop_listening);
/* One buffer of 0 to 4,096 bytes; a longer one is refused before any
   request. */
int X25_snd_data(const char *buffer, int length);
/* One buffer into buffer (room for 4,096 bytes). */
int X25_rcv_data(char *buffer, int32_t *length, int *cause, int *diagnostic);
/* After this side's ESID (esid_sent) reads up to 10 times until the
   partner clears; frees the buffers and ends the use of the library (not
   after a call set-up that timed out). */
int X25_detach(int esid_sent);

/* What a completed receive (also the read after an ESID) gives for the
   library's return code and info word: 0 data, 2000101 a clear or reset to
   report (10 but not 0x83 the own clear, 24 but not 0x82, 195, 196 but not
   info 0), 99 every other code. */
int eicon_receive_result(int rc, int info);

/* The library's path ("": <program>/../lib/libex25.so, then beside the
   program). */
void eicon_set_library(const char *path);

}  // extern "C"
