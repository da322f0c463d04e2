/* Session statistics of the communication process and the panel records
   that report them to the log gateway (kind 'P') after each step of the
   session.  Process-wide state, one thread at a time. */
#ifndef ZYN_COMM_SESSION_RPSTAT_H
#define ZYN_COMM_SESSION_RPSTAT_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results. */
#define RPS_TEXT_TOO_LONG 99     /* a text setter's text is longer than its field */
#define RPSSAM_ERR_PARM 6600000  /* the first record could not be prepared: ACTPCOUNT missing */

/* Sizes of the panel record. */
#define RPS_PANEL_RECORD_SIZE 246
#define RPS_SID_MAX 16  /* longest station id */
#define RPS_VDSN_MAX 26 /* longest virtual file name */

/* Role and direction bits. */
#define RPS_ROLE_RESPONDER 1 /* bit 0: a responder (receiver) session */
#define RPS_DIR_RECEIVE 2    /* bit 1: a file is being received */

/* Every statistic to its reset value (numbers 0, stations "???", the
   virtual file name "unknown"); the process id is kept.  0. */
int rpssamReset(void);
int rpsSetCn(int32_t cn);
/* Role and direction := bits. */
int rpsSetRole(int32_t bits);
/* Role and direction := (role and direction OR bits), then bit 1 := bit 1 of
   bits: 0 marks a file being sent, 2 one being received; bit 0 stays. */
int rpsSetDirection(int32_t bits);
int rpsSetStartTime(int32_t seconds);
int rpsSetConnTime(int32_t seconds);
int rpsSetLastCmd(char letter);
int rpsSetKind(char letter);
/* Partner station, at most 16 characters; 99 (value kept) when longer or null. */
ZYN_NODISCARD int rpsSetSid(const char *sid);
/* Virtual file name, at most 26 characters; 99 (value kept) when longer or null. */
ZYN_NODISCARD int rpsSetVdsn(const char *vdsn);
int rpsSetBufSize(int32_t size);
int rpsSetCredit(int16_t credit);
/* File size in kilobytes. */
int rpsSetFileLength(int32_t kilobytes);
int rpsSetBytesSent(uint32_t bytes);
int rpsAddBytesSent(uint32_t bytes);
int rpsSetLineType(char letter);

/* Sends the statistics as one panel record (246 bytes, kind 'P') to the log
   gateway, or nothing when a Data record ('D') is not due: a file gets a
   'D' record each time its transferred bytes pass another ACTPCOUNT percent
   of its size, and one for every call once the whole size is reached.  0,
   the log-gateway client's result, or 6600000 when the first record could
   not be prepared (the next call tries again). */
int rpssam(void);

#ifdef __cplusplus
}

#include <array>
#include <cstdint>

namespace zyn::session {

// The panel record of the statistics as they stand, sent at time now
// (seconds since 1970); every number most significant byte first.
std::array<unsigned char, RPS_PANEL_RECORD_SIZE> panel_record(std::uint32_t now);

}  // namespace zyn::session
#endif
#endif
