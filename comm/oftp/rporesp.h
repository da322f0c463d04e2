/* The responder indications of the OFTP engine: what this station does when
   the partner speaks (accept a call, accept or refuse a file, end a received
   file, take an EERP or the turn, pass an end of session on).  Each checks
   the partner's command, asks the receiver part (rpoSetReceiver of
   comm/oftp/rpoinit.h) and answers the partner.  One thread per process. */
#ifndef ZYN_COMM_OFTP_RPORESP_H
#define ZYN_COMM_OFTP_RPORESP_H

#include <stdint.h>

#include "comm/oftp/rporeq.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The calling address of the line (the peer's address for the messages of
   a login; " " until the line layer sets it). */
void rporSetCallingAddress(const char *address);
const char *rporCallingAddress(void);
/* The command number of the incoming file (its IE row), set by the
   receiver when it accepts a file; 0 when none. */
void rporSetIncomingCn(int32_t cn);
int32_t rporIncomingCn(void);

/* Waits for and accepts a call: the line's connect, SSRM, the partner's
   SSID and its checks (ODETTE id, password, parallel sessions), the
   receiver, the answer SSID.  0; 2 (invalid SSID: ESID 06); 12 (the caller
   sent ESID); 97; 99 (refused: ESID 03 unknown id, 04 wrong password, 08
   resources, 99 other; or the line failed). */
ZYN_NODISCARD int Connect_IND(SessionConnectParms *rec, long handle);
/* An SFID (len bytes, checked by the reader): 0 accepted (SFPA sent), -1
   refused (SFNA sent), 99 error, or the send's result. */
ZYN_NODISCARD int StartFile_IND(const char *sfid, int32_t len);
/* An EFID: 0 (EFPA sent), -1 (EFNA sent), 12 (the file ends with the
   session), 99, or the send's result. */
ZYN_NODISCARD int CloseFile_IND(const char *efid, int32_t len);
/* An EERP: 0 (RTR sent), 99, or the send's result. */
ZYN_NODISCARD int EndToEnd_IND(const char *eerp, int32_t len);
/* The partner hands the turn over: 0 when the receiver agrees, else 99. */
ZYN_NODISCARD int ChangeDirect_IND(void);
/* The partner ended the session with reason: the receiver takes note.  0. */
int Abort_IND(int32_t reason);
/* 1 when a receive entry in "pn" fits the originator sid and the file name
   (SIDSENDER and VDSN are patterns), else 0. */
int find_re(const char *sid, const char *vdsn);

#ifdef __cplusplus
}
#endif
#endif
