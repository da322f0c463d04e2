#pragma once
/* The CAPI message thread of the ISDN driver: it takes every message of the
   context's application, answers the indications it handles and drives the
   physical-connection (PLCI) and X.25 (B3) state machines, signalling the
   driver's operations through the context's semaphores.  One thread per
   registered context; it shares the context only through atomic fields, the
   semaphores and the driver lock. */
#include <cstddef>
#include <cstdint>

struct CapiCtx;

/* PLCI states. */
#define CAPI_PLCI_IDLE 0
#define CAPI_PLCI_OUTGOING 1 /* outgoing call connected, CONNECT_ACTIVE_IND awaited */
#define CAPI_PLCI_INCOMING 4 /* incoming call accepted or D-channel link connected */
#define CAPI_PLCI_ACTIVE 10
/* B3 states. */
#define CAPI_B3_NONE 0
#define CAPI_B3_SETUP 2
#define CAPI_B3_ACTIVE 10

/* An incoming message as the thread reads it: the header, and the
   parameters after the address (params, nparams bytes, inside the message). */
struct CapiInMsg {
  uint16_t length;
  uint16_t appl_id;
  uint16_t command; /* command word: command low, subcommand high */
  uint16_t number;
  uint32_t address;
  const uint8_t *params;
  int nparams;
};

extern "C" {

/* The thread body for pthread_create (arg: the CapiCtx). */
void *CapiMessageThreadMain(void *ctx);
void CapiMessageThread(CapiCtx *ctx);

/* Reads the header of a message of avail bytes: 0, or -1 when it is shorter
   than 12 bytes or its length field is below 12 or above avail. */
int CapiReadMessage(const uint8_t *msg, size_t avail, CapiInMsg *out);
/* Handles one message of avail bytes as the thread does after
   CAPI_GET_MESSAGE (a message that does not read is traced and dropped). */
void CapiDispatchMessage(CapiCtx *ctx, const uint8_t *msg, size_t avail);
void HandleConnectionMessage(CapiCtx *ctx, const CapiInMsg *msg);
void HandleB3Message(CapiCtx *ctx, const CapiInMsg *msg);
/* The reject value for a CONNECT_IND (0 accept, 1 ignore, 3 busy, 7
   incompatible); keeps the calling party number (39 digits at most, or
   "UNKNOWN") in the context. */
unsigned CheckIncomingCall(CapiCtx *ctx, const CapiInMsg *msg);

/* For tests: called by the thread at every change of the PLCI state (b3_state
   -1) or the B3 state (plci_state -1); null: none. */
void CapiSetStateObserver(void (*observer)(const CapiCtx *ctx, int plci_state, int b3_state));

}  // extern "C"
