/* The initiator actions of the OFTP engine: what this station does while it
   speaks (open the session, start and end a file, send an EERP, hand the
   turn over, release).  Each builds its command, sends it, reads the answer,
   fills the request record and logs its events.  The negotiated session
   values live in rpo_session (comm/oftp/rpobuf.h).  One thread per process. */
#ifndef ZYN_COMM_OFTP_RPOINIT_H
#define ZYN_COMM_OFTP_RPOINIT_H

#include <stdint.h>

#include "comm/oftp/rporeq.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The receiver part of the process: called with a function code (10 connect,
   11 and 13 records, 12 start file, 14 end file, 15 change direction, 16
   EERP received, 17 release, 18 abort) and the code's record (17 and 18: a
   pointer to the int32_t reason).  0 when it agrees; anything else refuses. */
typedef int32_t (*RpoReceiver)(int32_t code, void *record);

/* Installs the receiver for the indications and for the records of the data
   path.  Without one every indication that needs it is refused. */
void rpoSetReceiver(RpoReceiver receiver);
/* The receiver installed (null when none). */
RpoReceiver rpoGetReceiver(void);

/* The process only checks the connection: rpoCONNECT stops after the
   partner's ready message and sends nothing. */
void rpoSetCheckOnly(int16_t check_only);

/* Whether a password the partner sent (at most len bytes, trailing blanks
   ignored) is the configured one.  The bytes are compared in constant time
   over the whole field.  An empty configured password matches only when
   the station's extension parameter BLANKPSW is "YES".  1 or 0. */
int rpoPasswordMatches(const char *sid, const char *received, int32_t len, const char *configured);

/* Online encryption of the session with sid (when rpo_session has it on):
   the negotiated buffer must hold at least 478 bytes and both keys of the
   station must be valid now; the buffer then loses the 350 bytes that
   encryption takes.  0; 99 after ESID 08 (ODETT/INV_OEXBUF or INV_KEY). */
ZYN_NODISCARD int rpoOnlineEncryption(const char *sid);

/* Opens the session as initiator with the station of sid_neighb: line
   connect, SSRM, SSID exchange and its checks.  0; 99 (connect failed, a
   refused answer: ESID 03, 04, 06 or 08 went out, or no partner row: ESID
   99); or a line result (8, 12, 97). */
ZYN_NODISCARD int rpoCONNECT(SessionConnectParms *rec);
/* SFID (or the extended SFID) and its answer.  0 with j_cause 0 (SFPA) or
   the SFNA reason; 12 (send or receive failed, j_cause 12); 99 (no command
   could be built, an answer that is neither, or a restart position above
   the one offered: ESID 02). */
ZYN_NODISCARD int rposSTARTFILE(SessionStartFileParms *rec);
/* EFID and its answer.  0 with j_cause 0 (EFPA) or the EFNA reason;
   12 when the partner ended the session with an ESID (j_cause its reason,
   99 for 00: the file was not confirmed); 99; or the line's result. */
ZYN_NODISCARD int rposCLOSEFILE(SessionCloseFileParms *rec);
/* EERP and its RTR.  0; 99; or the line's result. */
ZYN_NODISCARD int rposENDTOEND(SessionEerpParms *rec);
/* ESID with j_reason, unless an ESID sent or received has ended the session
   already (0 then, nothing sent).  0 or SendESID's result. */
ZYN_NODISCARD int rposRELEASE(SessionReleaseParms *rec);
/* CD, then the partner's first command into *buf, *event, *len (the
   engine's reader keeps the bytes).  0 for an SFID, EERP or 'Z' buffer, and
   for an ESID 00 (j_status 1) or a CD answered with ESID 02; 12 for an
   ESID with a reason (j_status 1, j_abort_reason the reason); 99. */
ZYN_NODISCARD int rposCHANGEDIRECT(SessionCdParms *rec, char **buf, int32_t *event, int32_t *len);

/* The file text of the messages: "%s(%s)" of the file name and "%6s %6s"
   of its date and time, into out (size bytes). */
void rpoFileText(char *out, int32_t size, const char *vds, const OdtAvail *odt);

#ifdef __cplusplus
}
#endif
#endif
