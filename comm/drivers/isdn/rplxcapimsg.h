#pragma once
/* The ISDN driver's side of the CAPI 2.0 message format: building and putting
   the messages it sends (capi_sendf), the structs it fills, the names and
   texts of messages, info values and reject values, and the driver's return
   codes.  The text and name lookups are safe across threads; capi_sendf and
   the message helpers need the driver lock (CapiDriverLock). */
#include <cstdarg>
#include <cstdint>

struct CapiCtx;

/* Driver return codes. */
#define CAPI_RC_OK 0
#define CAPI_RC_NO_WINDOW 96     /* no send-window slot within the time-out */
#define CAPI_RC_STOP 97          /* stop request of the transmitter */
#define CAPI_RC_END 98           /* end request of the transmitter */
#define CAPI_RC_FAIL 99          /* bad argument, parameter missing, buffer, oversized struct or message */
#define CAPI_RC_THREAD 2101102   /* message thread not started; any CAPI value 0x11xx */
#define CAPI_RC_LIBRARY 2101103  /* the CAPI library or one of its entry points missing */
#define CAPI_RC_REGISTER 2101105 /* CAPI_REGISTER failed */
#define CAPI_RC_CONN_TIMEOUT 2101106
#define CAPI_RC_DATA_TIMEOUT 2101107
#define CAPI_RC_NO_DATA 2101109
#define CAPI_RC_OVERFLOW 2101110 /* received data larger than the caller's buffer (or than 4,096) */
#define CAPI_RC_NO_NCCI 2101111
#define CAPI_RC_DISCONNECTED 2101112
#define CAPI_RC_INIT 2101113
#define CAPI_RC_WAIT 2101114
#define CAPI_RC_CAPI_OTHER 2101115
#define CAPI_RC_CAPI_1008 2101116
#define CAPI_RC_CAPI_1009 2101117
#define CAPI_RC_CAPI_2005 2101118
#define CAPI_RC_CAPI_3301 2101119
#define CAPI_RC_CAPI_3302 2101120
#define CAPI_RC_CAPI_3303 2101121
#define CAPI_RC_ISDN_CAUSE 2101150 /* ISDN cause 0x34xx; D channel in use */
#define CAPI_RC_NO_CONTEXT 2101188

/* Command words: command in the low byte, subcommand in the high byte
   (0x80 REQ, 0x81 CONF, 0x82 IND, 0x83 RESP), as the bytes 4 and 5 of a
   message read as one little-endian word. */
#define CAPI_LISTEN_REQ 0x8005
#define CAPI_LISTEN_CONF 0x8105
#define CAPI_CONNECT_REQ 0x8002
#define CAPI_CONNECT_CONF 0x8102
#define CAPI_CONNECT_IND 0x8202
#define CAPI_CONNECT_RESP 0x8302
#define CAPI_CONNECT_ACTIVE_IND 0x8203
#define CAPI_CONNECT_ACTIVE_RESP 0x8303
#define CAPI_DISCONNECT_REQ 0x8004
#define CAPI_DISCONNECT_IND 0x8204
#define CAPI_DISCONNECT_RESP 0x8304
#define CAPI_INFO_IND 0x8208
#define CAPI_INFO_RESP 0x8308
#define CAPI_SELECT_B_PROTOCOL_CONF 0x8141
#define CAPI_CONNECT_B3_REQ 0x8082
#define CAPI_CONNECT_B3_CONF 0x8182
#define CAPI_CONNECT_B3_IND 0x8282
#define CAPI_CONNECT_B3_RESP 0x8382
#define CAPI_CONNECT_B3_ACTIVE_IND 0x8283
#define CAPI_CONNECT_B3_ACTIVE_RESP 0x8383
#define CAPI_DISCONNECT_B3_REQ 0x8084
#define CAPI_DISCONNECT_B3_IND 0x8284
#define CAPI_DISCONNECT_B3_RESP 0x8384
#define CAPI_DATA_B3_REQ 0x8086
#define CAPI_DATA_B3_CONF 0x8186
#define CAPI_DATA_B3_IND 0x8286
#define CAPI_DATA_B3_RESP 0x8386
#define CAPI_RESET_B3_IND 0x8287
#define CAPI_RESET_B3_RESP 0x8387

/* Sizes. */
#define CAPI_MSG_MAX 212       /* longest message the driver builds */
#define CAPI_PARAMS_MAX 200    /* its parameters */
#define CAPI_CTX_STRUCT 80     /* the context's B protocol and NCPI structs */
#define CAPI_INFO_COUNT 111    /* entries of the info-text table */

/* Reject values of CONNECT_RESP the driver uses. */
#define CAPI_REJECT_ACCEPT 0
#define CAPI_REJECT_IGNORE 1
#define CAPI_REJECT_BUSY 3
#define CAPI_REJECT_INCOMPATIBLE 7

/* Info value of a message that capi_sendf refuses to build (never put). */
#define CAPI_INFO_BAD_CODING 0x2007

extern "C" {

/* Builds one message into out (CAPI_MSG_MAX bytes, zeroed first):
   OFFSET SIZE MEANING (little-endian)
   0      2    total length, 12 plus the parameters
   2      2    application id
   4      2    command word
   6      2    message number
   8      4    address (controller, PLCI or NCCI)
   12     ...  parameters in the order of format: "b" byte, "w" 16-bit word,
               "d" 32-bit word, "q" 64-bit word, "s" a struct given as a
               pointer to its length byte (null: the empty struct), copied
               with that byte; any other letter takes an argument and adds
               nothing.  The arguments are unsigned int for b, w, d, a
               uint64_t for q, a const uint8_t * for s.
   Returns the total length, or -1 when the parameters would exceed 200
   bytes (nothing usable in out). */
int capi_buildf(uint8_t *out, uint16_t appl_id, unsigned command, uint32_t address, uint16_t number,
                const char *format, va_list args);
/* Builds the message and puts it with CAPI_PUT_MESSAGE of the context;
   returns the put's result, or 0x2007 for a message that cannot be built.
   Traces it; a result above 0x1000 other than 0x1103 wakes all waiters.
   REQUIRES: the driver lock. */
unsigned capi_sendf(CapiCtx *ctx, unsigned command, uint32_t address, uint16_t number, const char *format, ...);

/* The name of a command word ("CONNECT_CONF", "DATA_B3_RESP"); "* invalid
   message *" for a word not known.  Static text. */
const char *CapiMessageName(unsigned command);
/* The text of a CAPI info or reason value; "* unknown code *" for others. */
const char *CapiInfoText(unsigned value);
/* The value of the n-th entry of the info-text table (0 to 110), -1 past it. */
int CapiInfoValueAt(int n);
/* The text printed for a reject value of CONNECT_RESP (0 to 8), else
   "* unknown code *". */
const char *CapiRejectText(unsigned value);
/* The driver return code of a CAPI value. */
int MapCapiInfo(unsigned value);

/* B protocol struct of the context's mode into out (CAPI_CTX_STRUCT bytes):
   length 25 (B channel) or 30 (D channel, LAPD with the context's TEI). */
void CapiBuildBProtocol(const CapiCtx *ctx, uint8_t *out);
/* Additional info struct from ISDN_USRDT and ISDN_FAC into out (256 bytes):
   0, or 99 when it would exceed 255 bytes (out then holds the empty one). */
int BuildAdditionalInfo(const CapiCtx *ctx, uint8_t *out);
/* Called party number struct (type 0x80) of number into out (256 bytes);
   the empty struct for an empty or null number.  0, or 99 above 255. */
int CapiBuildCalledNumber(const char *number, uint8_t *out);
/* Calling party number struct (type 0x00, presentation 0x80); under the
   context's protocol "1TR6" only the first digit.  0, or 99 above 255. */
int CapiBuildCallingNumber(const CapiCtx *ctx, const char *number, uint8_t *out);
/* Makes the context's NCPI the X.25 call NCPI: flags, group and channel 0,
   then the k bytes of call data (address block, facilities, user data).
   0, or 99 when it would not fit the context's 80-byte struct. */
int CapiBuildX25CallNcpi(CapiCtx *ctx, const uint8_t *call, int k);
/* Clear NCPI into out (5 bytes): length 4, flags, group, channel, cause. */
void CapiBuildClearNcpi(int cause, uint8_t *out);

/* The messages the driver sends.  Each REQ takes the context's request
   number and increments it; each RESP echoes the number given.  Results as
   capi_sendf.  REQUIRES: the driver lock. */
unsigned CapiListenReq(CapiCtx *ctx, uint32_t cip_mask);
/* CONNECT_REQ with the numbers (either may be null or empty); 99 with
   nothing put when a struct or the message would be too long. */
unsigned CapiConnectReq(CapiCtx *ctx, const char *called, const char *calling);
/* 0, or 99 when CapiConnectReq with these numbers would be refused: the check
   an attach makes before it dials. */
int CapiCheckConnectReq(const CapiCtx *ctx, const char *called, const char *calling);
unsigned CapiConnectResp(CapiCtx *ctx, uint32_t plci, uint16_t number, unsigned reject);
unsigned CapiDisconnectReq(CapiCtx *ctx);
unsigned CapiConnectB3Req(CapiCtx *ctx);
/* DATA_B3_REQ for the context's NCCI with the 64-bit data field; the data
   handle is the context's, then incremented; flags 2 (more data) or 0. */
unsigned CapiDataB3Req(CapiCtx *ctx, const uint8_t *data, int length, unsigned flags);
unsigned CapiDisconnectB3Req(CapiCtx *ctx, int cause);
/* A response without parameters (CONNECT_ACTIVE_RESP, INFO_RESP,
   DISCONNECT_RESP, CONNECT_B3_ACTIVE_RESP, RESET_B3_RESP, DISCONNECT_B3_RESP). */
unsigned CapiPlainResp(CapiCtx *ctx, unsigned command, uint32_t address, uint16_t number);

}  // extern "C"
