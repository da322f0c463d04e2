/* The line-layer protocol log: a readable record of one session's line
   traffic (connect, disconnect, every OFTP command sent or received, with a
   hex dump and the fields decoded by name), one file per process.
   Process-wide state, one thread at a time. */
#ifndef ZYN_COMM_LINE_RPLPLOG_H
#define ZYN_COMM_LINE_RPLPLOG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Actions of rplProtocolLog. */
#define RPLPLOG_SEND 4        /* length, buffer, flag 1: the partner answers (change direction) */
#define RPLPLOG_RECEIVE 8     /* length, buffer */
#define RPLPLOG_CONNECT 16    /* flag 1: responder, zynid */
#define RPLPLOG_DISCONNECT 20 /* nothing else */

/* Writes the entry of action into the process's protocol log (the data-set
   name DSN_RPL_LOG filled with the process id modulo 1000000 and the
   context station id) when the parameter RPTRACELVL (read once, filtered by
   SIDTRACE) is above 0: level 1 the entries and the decoded fields, level 2
   and more also the hex dump.  An SSID's password shows as asterisks in
   both.  A file that cannot be opened is skipped.  Always 0. */
int rplProtocolLog(int action, int length, const void *buffer, int flag, int32_t zynid);

/* The flag of the extended SFID, set by the OFTP engine while it is in use:
   the decode of an SFID then shows the extended fields too. */
void rplSetExtendedSfid(int on);

#ifdef __cplusplus
}

#include <string>

namespace zyn::line {

// One call of rplProtocolLog as its arguments give it.
struct ProtocolLogCall {
  int action;
  int length;
  const void* buffer;
  int flag;
  int32_t zynid;
};

// The text rplProtocolLog appends for call at level (1: entries and fields,
// 2 and more: the hex dump too), with the extended SFID fields when
// extended_sfid is set; now is the date-time text of the entry line.  The
// buffer is read through the one masked copy.
std::string protocol_log_entry(const ProtocolLogCall& call, int level, bool extended_sfid, const std::string& now);

}  // namespace zyn::line
#endif
#endif
