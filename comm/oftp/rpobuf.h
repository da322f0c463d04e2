/* Buffer exchange of the OFTP engine: every command leaves through
   ConvertAndSend and enters through ReceiveAndConvert, framed with special
   logic when the partners negotiated it; the ESID sender, the connect-error
   classification, the connection flag, the abort reason, and the
   process-wide session state that the engine's modules share.  One thread
   per process; the state is process-wide and unlocked. */
#ifndef ZYN_COMM_OFTP_RPOBUF_H
#define ZYN_COMM_OFTP_RPOBUF_H

#include <stdint.h>

#include "comm/oftp/rporeq.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Special logic: the longest command that can be framed, the bytes around
   it, and the largest framed block (STX, sequence number, every command byte
   and both check bytes escaped, CR). */
#define RPO_SPECIAL_MAX_CMD 2051
#define RPO_SPECIAL_MAX_FRAME (2 + 2 * RPO_SPECIAL_MAX_CMD + 4 + 1)
#define RPO_STX 0x02
#define RPO_SPECIAL_ESC 0x0E
#define RPO_CR 0x0D

/* The process-wide state of one session, shared by the engine's modules.
   rpo_session() gives the one instance; rpo_session_reset() sets it back to
   the values of a process start. */
typedef struct RPO_SESSION {
  char partner_sid[RPO_SID_SIZE];  /* the station of this session ("???" at start) */
  char line_target[RPO_SID_SIZE];  /* the SID text handed to the line layer */
  char special_logic;              /* 'Y' when negotiated, else 'N' */
  char send_seq;                   /* special-logic send sequence number '0'..'9' */
  char recv_seq;                   /* special-logic receive sequence number '0'..'9' */
  int32_t esid_reason;             /* pending ESID reason, 0 for none */
  int16_t esid_sent;               /* an ESID was sent */
  int16_t esid_received;           /* an ESID was seen */
  int16_t connected;               /* the connection flag */
  int16_t level;                   /* negotiated protocol level, 1 or 2 */
  int32_t credit;                  /* negotiated credit (SSIDCRED) */
  int32_t credit_counter;          /* buffers left in the current credit window */
  int32_t buffer_size;             /* exchange buffer size (SSIDSDEB) */
  char compression;                /* SSIDCMPR letter 'Y'/'N' */
  char restart;                    /* SSIDREST letter 'Y'/'N' */
  char own_role;                   /* SSIDSR letter of the own role 'B', 'S', 'R' */
  char file_format;                /* format letter of the current file ('T' at start) */
  int16_t z_allowed;               /* the partner announced 'Z' buffers */
  int16_t xsfid;                   /* the extended SFID was negotiated */
  int16_t online_compression;      /* online compression for the session */
  int16_t file_online_compression; /* online compression for the current file */
  int16_t online_encryption;       /* online encryption (the partner's FLAGCRYP) */
  int16_t ssrm_received;           /* the partner's SSRM arrived */
  int16_t direction;               /* the process: 2 sender, 1 receiver, 0 not yet known */
  int32_t send_cn;                 /* command number of the current send command */
} RPO_SESSION;

#define RPO_DIRECTION_RECEIVER 1
#define RPO_DIRECTION_SENDER 2

RPO_SESSION *rpo_session(void);
void rpo_session_reset(void);

/* Sends one command of len bytes to the line target.  While an ESID reason
   is pending and the command is not an ESID, an ESID with that reason goes
   out instead (12 when it went out, else SendESID's result).  With special
   logic on the command is framed first (SSRM and SSID excepted).  text names
   the command for messages; answer is 1 for every command after which the
   partner speaks, 0 for DATA and 'Z' buffers inside an open credit window.
   0, 12, 97 (stop request) or 99 (framing or send error).  An ESID ("ESID")
   always gives 0 whatever the line said.  An interrupt of the process taken
   here makes the pending reason 05; a send that it cuts short ends the
   session with ESID 05 and gives 12. */
ZYN_NODISCARD int ConvertAndSend(const char *target, const char *cmd, int32_t len, int16_t answer, const char *text);

/* Receives one command into buf (*len in: its capacity, out: the command's
   length), unframing it with special logic when that is on.  A valid ESID
   sets the pending ESID reason.  0, 8 (the line receive failed, or framed
   pieces that overrun the buffer), 12 (an ESID with a reason other than 00
   arrived) or 99 (special-logic error: sequence number or check bytes).  A
   receive that an interrupt of the process cut short ends the session with
   ESID 05 and gives 12 with *len 0 (unless an ESID ended it before: 8).
   A buffer that the line refuses for its length (its stream header
   announcing more than the line takes, or a command longer than the
   capacity; rplReceiveTooLong) is not taken: the session ends with ESID 07
   ("Exchange Buffer size error.") and 12 with *len 0 (unless an ESID ended
   it before: 8). */
ZYN_NODISCARD int ReceiveAndConvert(const char *target, char *buf, int32_t *len, const char *text);

/* Ends the session with an ESID of reason (00..99): records the station
   error 123000 + reason when reason is not 0, sends the ESID (4 bytes with
   its CR at every level), makes reason the pending reason, sets the
   ESID-sent flag and drops the line.  The send is the session's closing
   send, which the abort flag of an interrupt does not refuse.  0, or 99 when
   the ESID cannot be built. */
ZYN_NODISCARD int SendESID(int32_t reason);

/* Logs a failed line connect by the line layer's error band and returns
   err.  A receiver process ends with exit code 28 after a failure of the
   TCP/IP driver or of the line layer's connect preparation, once its
   active-session and running-instance rows are deleted. */
int rpoConnectFailed(int32_t err, const char *text);

/* The connection flag: set after a successful connect, cleared at
   disconnect. */
int16_t rpoGetConnected(void);
void rpoSetConnected(int16_t flag);

/* When *field is 0 it becomes the pending ESID reason, or 99 when none is
   pending. */
void rpoSetAbortReason(int16_t *field);

/* Drops the line (the line layer's disconnect); when the connection flag
   is set, logs the disconnect with the process's direction and clears the
   flag.  0, or 99 when the line layer failed. */
ZYN_NODISCARD int rposDISCONNECT(void);

/* Special-logic framing of one command (cmd, len bytes) into out, which
   holds RPO_SPECIAL_MAX_FRAME bytes.  *outlen stays 0 (send the command
   unframed) when special logic is off or the command is an SSRM or SSID.
   0, or 99 for a missing command, a length below 1 or above 2051. */
ZYN_NODISCARD int ConvertToSpecialLogic(const char *cmd, char *out, int32_t len, int32_t *outlen);

/* Checks and unframes a special-logic block in place: the sequence number
   must be the expected one and the check bytes must match.  The command
   moves to the start of block, ends with a NUL (block must hold len + 1
   bytes), *outlen is its length.  A block when special logic is off, or one
   that does not start with STX, is left as it is with *outlen = len.
   0, or 99. */
ZYN_NODISCARD int DecodeSpecialLogic(char *block, int32_t len, int32_t *outlen);

/* The two check bytes over len bytes of data followed by two zero bytes
   (the Fletcher checksum of ISO 8473 with both check octets at the end).
   Each in 0..254. */
void SpecialLogicChecksum(const unsigned char *data, int32_t len, unsigned char *check1, unsigned char *check2);

#ifdef __cplusplus
}
#endif
#endif
