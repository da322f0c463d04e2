#pragma once
/* The ISDN line driver: one OFTP session over X.25 in an ISDN B channel or,
   with a TEI (XP ISDN_TEI), in the D channel, through CAPI 2.0.  The X.25
   dispatcher calls its five operations; the handle is the CapiCtx.  A
   sender's context is made from the partner's XP record the dispatcher
   filled (rplxPartnerParms), a receiver's from the own station's
   (rplxOwnParms).  The operations run in one thread; they meet the message
   thread through the context (rplxcapictx.h).  Cause and diagnostic outputs
   are always 0: X.25 clearing causes go to the catalogue message X25_ERROR. */
#include <cstdint>

struct CapiCtx;

extern "C" {

/* Dials the partner: DIALCOUNT attempts (5 when 0 or less) DIALRTIME seconds
   apart while the partner is busy or no channel is free, within the XP
   TIMEOUT.  card_type 1 for the A variant.  The handle is stored as soon as
   the context exists, also when the attach fails.  0 connected; 97 or 98 on
   a stop or end request; 99 for LITRACELVL missing or a call that cannot be
   built; 2101106 no answer in time; 2101150 busy to the end or, in the D
   channel, the channel in use; other mapped CAPI values. */
int CAPI20_snd_attach(int16_t card, int16_t card_type, int32_t *cause, int32_t *diag, void **handle);
/* Listens for one call to own_number (a timeout of 0 gives 50 seconds);
   event is the transmitter's stop-listening descriptor (0: none), set in
   the B channel once a call is taken.  0 connected; 97 on a stop or when a
   sender of this station wants the D channel; 2101106; 2101113; mapped
   CAPI values. */
int CAPI20_rcv_attach(int16_t card, int16_t card_type, int32_t timeout, const char *own_number, long event,
                      void **handle);
/* Sends one buffer of *count bytes in blocks of the packet size (M bit on
   all but the last).  Each unconfirmed block is copied into a slot of the
   context, so the caller may reuse buffer as soon as the send returns.
   0; 97 on a stop request; 96 no window slot within the time-out;
   2101109 nothing to send; 2101111 no X.25 connection; 2101112
   disconnected; mapped CAPI values. */
int CAPI20_snd_data(void *handle, const char *buffer, int32_t *count, int32_t *cause, int32_t *diag);
/* Receives one buffer (blocks up to one without M bit): *count is the
   capacity on entry and the bytes received on return.  0; 99 for a null
   buffer or count; 2101107 nothing in time; 2101109 no data; 2101110 more
   than the capacity (the call is cleared); mapped CAPI values. */
int CAPI20_rcv_data(void *handle, char *buffer, int32_t *count, int32_t *cause, int32_t *diag);
/* Clears the call and frees the context; charges (may be null) get the
   network's charge units.  A null or already detached handle returns 0 and
   does nothing.  The mapped value of the last CAPI error. */
int CAPI20_detach(void *handle, int32_t *charges, int esid_sent);

/* Bodies of the attaches (the context is made and registered by the callers). */
int ISDNNT_CreateSender(CapiCtx *ctx);
int ISDNNT_CreateReceiver(CapiCtx *ctx, long event);
/* Waits up to ms milliseconds for a free send-window slot in one-second
   steps with the stop check: 0, 97, or 96 when the time is used up. */
int WaitSendWindow(CapiCtx *ctx, int ms);

}  // extern "C"
