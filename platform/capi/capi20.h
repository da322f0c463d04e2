/* The CAPI 2.0 kit: the five calls of a CAPI 2.0 application interface over
   the simulated ISDN exchange (capisim) serving the directory $ZYNCAPI_NET.
   libcapi2032.so exports them extern "C"; a driver resolves them by name.
   Safe across threads (each application has its own lock); each
   registration is one station of the exchange.

   Message layout (CAPI 2.0, all integers little-endian):
     OFFSET SIZE MEANING
     0      2    total length of the message in bytes, header included
     2      2    ApplID
     4      1    command     (CAPI_CMD_*)
     5      1    subcommand  (CAPI_REQ, CAPI_CONF, CAPI_IND, CAPI_RESP)
     6      2    message number
     8      ...  parameters: dword Controller/PLCI/NCCI first, then the
                 message's own; a struct is a length byte and its bytes
                 (0xFF: a word length follows), an empty struct is one 0.
   DATA_B3_REQ and DATA_B3_IND carry, as CAPI 2.0 defines for 64-bit systems:
     8 dword NCCI, 12 dword Data (0 here), 16 word Data length,
     18 word Data handle, 20 word Flags, 22 qword Data64 (the pointer);
     total length 30.
   A message the kit hands out (GET) stays valid until the application's next
   GET; the data of a DATA_B3_IND stays valid until its DATA_B3_RESP.  The data
   of a DATA_B3_REQ is copied during the PUT. */
#ifndef ZYN_PLATFORM_CAPI_CAPI20_H
#define ZYN_PLATFORM_CAPI_CAPI20_H

#ifdef __cplusplus
extern "C" {
#endif

/* Info values the calls return and the exchange puts into messages. */
#define CAPI_NOERROR 0x0000
#define CAPI_REGISTER_BUSY 0x1007         /* registration refused: internal busy */
#define CAPI_REGISTER_OS_RESOURCE 0x1008  /* registration refused: no memory or socket */
#define CAPI_REGISTER_NOT_INSTALLED 0x1009 /* no exchange in $ZYNCAPI_NET */
#define CAPI_REGISTER_PARAMS 0x1004       /* a register parameter out of range */
#define CAPI_ILLAPPNR 0x1101              /* unknown or released ApplID */
#define CAPI_ILLCMDORSUBCMDORMSGTOSMALL 0x1102 /* bad command, subcommand or length */
#define CAPI_SENDQUEUEFULL 0x1103         /* message not accepted: queue full */
#define CAPI_RECEIVEQUEUEEMPTY 0x1104     /* GET: nothing queued */
#define CAPI_RECEIVEOVERFLOW 0x1105       /* a message was lost */
#define CAPI_MSGOSRESOURCEERR 0x1108      /* exchange gone or OS error on the put */
#define CAPI_MSGNOTINSTALLED 0x1109       /* no exchange */
#define CAPI_MESSAGENOTSUPPORTEDINCURRENTSTATE 0x2001
#define CAPI_ILLCONTRPLCINCCI 0x2002      /* unknown controller, PLCI or NCCI */
#define CAPI_NOPLCI 0x2003
#define CAPI_NONCCI 0x2004
#define CAPI_ILLMESSAGEPARMCODING 0x2007  /* e.g. DATA_B3_REQ above 2,048 bytes */
#define CAPI_PROTOCOL_ERROR_LAYER_1 0x3301
#define CAPI_PROTOCOL_ERROR_LAYER_2 0x3302
#define CAPI_PROTOCOL_ERROR_LAYER_3 0x3303
#define CAPI_ANOTHER_APPL_GOT_CALL 0x3304
#define CAPI_CAUSE_NORMAL_CLEARING 0x3490 /* cause 16 */
#define CAPI_CAUSE_USER_BUSY 0x3491       /* cause 17 */
#define CAPI_CAUSE_NO_USER_RESPONDING 0x3492 /* cause 18 */
#define CAPI_CAUSE_CALL_REJECTED 0x3495   /* cause 21 */
#define CAPI_CAUSE_NO_CHANNEL 0x34A2      /* cause 34: no circuit/channel available */

/* Kit limits. */
#define CAPI_MAX_B3_DATA 2048     /* bytes in one DATA_B3 block */
#define CAPI_MAX_B3_WINDOW 7      /* unconfirmed DATA_B3_REQ per connection */
#define CAPI_MAX_MESSAGE 2180     /* longest message the kit accepts or hands out */

/* Commands. */
#define CAPI_CMD_ALERT 0x01
#define CAPI_CMD_CONNECT 0x02
#define CAPI_CMD_CONNECT_ACTIVE 0x03
#define CAPI_CMD_DISCONNECT 0x04
#define CAPI_CMD_LISTEN 0x05
#define CAPI_CMD_INFO 0x08
#define CAPI_CMD_SELECT_B_PROTOCOL 0x41
#define CAPI_CMD_FACILITY 0x80
#define CAPI_CMD_CONNECT_B3 0x82
#define CAPI_CMD_CONNECT_B3_ACTIVE 0x83
#define CAPI_CMD_DISCONNECT_B3 0x84
#define CAPI_CMD_DATA_B3 0x86
#define CAPI_CMD_RESET_B3 0x87
#define CAPI_CMD_CONNECT_B3_T90_ACTIVE 0x88
#define CAPI_CMD_MANUFACTURER 0xFF

/* Subcommands. */
#define CAPI_REQ 0x80
#define CAPI_CONF 0x81
#define CAPI_IND 0x82
#define CAPI_RESP 0x83

/* Registers the calling process as one application with the exchange.
   MessageBufferSize, maxLogicalConnection (>= 1), maxBDataBlocks (>= 1; the
   kit holds at most 7 unconfirmed blocks a connection whatever is asked) and
   maxBDataLen (1..2,048) as CAPI 2.0 gives them; *pApplID receives the ApplID.
   Returns 0, 0x1009 when no exchange answers in $ZYNCAPI_NET, 0x1004 for a
   parameter out of range, 0x1008 when memory or sockets run out. */
unsigned CAPI_REGISTER(unsigned MessageBufferSize, unsigned maxLogicalConnection,
                       unsigned maxBDataBlocks, unsigned maxBDataLen, unsigned *pApplID);

/* Ends the application: its connections are cleared, its ApplID is invalid
   afterwards.  Returns 0 or 0x1101. */
unsigned CAPI_RELEASE(unsigned ApplID);

/* Hands one message to the exchange.  The message (and the data of a
   DATA_B3_REQ) is copied before the call returns.  Returns 0, 0x1101, 0x1102,
   0x1103 (queue full; also when injected), 0x1108 (exchange gone). */
unsigned CAPI_PUT_MESSAGE(unsigned ApplID, void *pCAPIMessage);

/* Takes the next message for the application without waiting: *ppCAPIMessage
   points at it until the next GET of the same ApplID.  Returns 0, 0x1101,
   0x1104 when nothing is queued. */
unsigned CAPI_GET_MESSAGE(unsigned ApplID, void **ppCAPIMessage);

/* Waits until a message is queued for the application.  Returns 0, or 0x1101
   once the ApplID is released (also wakes a waiter blocked in it). */
unsigned CAPI_WAIT_FOR_SIGNAL(unsigned ApplID);

#ifdef __cplusplus
}
#endif

#endif
