#pragma once
/* The XOT line driver: one OFTP session over one X.25 virtual call in XOT
   frames.  An OFTP buffer travels as one M-bit sequence of DATA packets;
   the D bit may be asked for on the last packet of each buffer.  A
   receiving process takes exactly one call, a sending process places
   exactly one.  The handle is the call's context (xotCtxFromHandle).
   Failures the operator must see are catalogue messages of group LINE
   (XOT_CON_RCV, XOT_CON_SND, XOT_RCV_DATA, XOT_SND_DATA). */
#include <cstdint>

#include "comm/drivers/xot/rplxxotutl.h"
#include "comm/line/rplx.h"

/* The line layer's receive buffer, when the caller gives no capacity. */
#define XOT_RCV_BUFFER 110000

extern "C" {

/* Listens as the own record describes, takes one call (the stop-listening
   event is set once the connection is accepted) and accepts its CALL
   REQUEST.  The handle is handed out before the call is set up, so that
   cause and diagnostic can be read and the detach called after a failure;
   the caller's DTE address goes to the partner record's XADDRESS (when a
   record is given).  0; 97 on a stop; 2101038 when the first packet is no
   CALL REQUEST; 2101033 for refused facilities; codes of the transport. */
int XOT_rcv_attach(const X25LineParms *own, X25LineParms *partner, long event, void **handle);
/* Connects to the partner's router and places the call.  The handle is
   handed out only on success.  0; 2101039 when the answer is not CALL
   ACCEPTED (cause and diagnostic in XOT_CON_SND); codes of the transport. */
int XOT_snd_attach(const X25LineParms *own, const X25LineParms *partner, void **handle);
/* Receives one OFTP buffer.  *length: the capacity of buffer on entry
   (0 or less: XOT_RCV_BUFFER), the buffer's length on return.  A sequence
   longer than the capacity clears the call (cause 0, diagnostic 39) and
   gives 2101016.  2101041 when no call is in data transfer (also after the
   partner cleared it). */
int XOT_rcv_data(void *handle, char *buffer, int32_t *length);
/* Sends one OFTP buffer within the window; with the D bit it waits for the
   partner's answer to the last packet.  2101040 when no call is in data
   transfer. */
int XOT_snd_data(void *handle, const char *buffer, int32_t length);
/* Clears the call (wait_for_close: the partner clears it after this side's
   ESID, so its CLEAR is awaited instead) and releases the context.
   2101001 without a context, else the result of the last receive. */
int XOT_detach(void *handle, int wait_for_close);

int XOT_CreateReceiver(X25Ctx *ctx, long event);
int XOT_CreateSender(X25Ctx *ctx);

}  // extern "C"
