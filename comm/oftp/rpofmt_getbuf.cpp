// rpogetbuf: the partner's next command and its engine event.
//
// One receive buffer per process, grown when the negotiated exchange buffer
// size grows, receives the command through ReceiveAndConvert.  The command's
// letter names the event; SFID (or the extended SFID), EFID, CD and EERP are
// checked here, each for its exact length, an ESID for its form (a received
// ESID with a reason other than 00 has already been turned into result 12).
// DATA and Z buffers are parsed by the data-buffer module.
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "comm/oftp/rpobuf.h"
#include "comm/oftp/rpoevent.h"
#include "comm/oftp/rpofmt.h"
#include "comm/oftp/rpofmt_int.h"
#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"

namespace {

using namespace zyn::oftp;

std::vector<char> g_buf;

// A command of an unexpected letter or too short for its letter.
int unexpected(const char *buf, int32_t len) {
  const std::string letter = len >= 1 ? std::string(1, buf[0]) : std::string();
  (void)rpxlog("ODETT", "INV_CMD_RCVD", 1, letter.c_str(), 0);  // an event; 99 follows
  return RPOFMT_INVALID;
}

}  // namespace

extern "C" int rpogetbuf(const char *target, const char *sid, int32_t bufsize, int xsfid, char **buf, int *event,
                         int32_t *len) {
  if (bufsize < 1) return RPOFMT_INVALID;
  if (g_buf.size() < static_cast<size_t>(bufsize)) {
    try {
      std::vector<char>().swap(g_buf);
      g_buf.resize(static_cast<size_t>(bufsize));
    } catch (const std::bad_alloc &) {
      LPDIAG(kWord, "o", 1, "rpogetbuf: no memory for %ld bytes", static_cast<long>(bufsize));
      return RPOFMT_INVALID;
    }
  }
  int32_t n = bufsize;
  const int rc = ReceiveAndConvert(target, g_buf.data(), &n, "rpogetbuf");
  *buf = g_buf.data();
  *len = rc == 0 || rc == 12 ? n : 0;
  if (rc == 12) {
    *event = ABORT_IND;
    return rc;
  }
  if (rc != 0) return rc;
  const char *cmd = g_buf.data();
  if (n < 1) return unexpected(cmd, n);
  switch (cmd[0]) {
    case 'D':
      *event = RECVDATA_IND;
      return 0;
    case 'Z':
      *event = ZREC_IND;
      return 0;
    case 'F':
      if (CheckESID(cmd, n, nullptr, nullptr) != 0) {
        trace_invalid("ESID", cmd, n, RPOFMT_ESID_LEN);
        log_inv_pdu("ESID");
        return RPOFMT_INVALID;
      }
      *event = RELEASE_IND;
      return 0;
    case 'H':
      if (n < (xsfid ? RPOFMT_XSFID_LEN : RPOFMT_SFID_LEN)) return unexpected(cmd, n);
      if ((xsfid ? CheckXSFID(cmd, n) : CheckSFID(cmd, n, sid)) != 0) return RPOFMT_INVALID;
      *event = STARTFILE_IND;
      return 0;
    case 'T':
      if (n < RPOFMT_EFID_LEN) return unexpected(cmd, n);
      if (CheckEFID(cmd, n, sid) != 0) return RPOFMT_INVALID;
      *event = CLOSEFILE_IND;
      return 0;
    case 'R':
      if (CheckCD(cmd, n) != 0) return RPOFMT_INVALID;
      *event = CHANGEDIRECT_IND;
      return 0;
    case 'E':
      if (n < RPOFMT_EERP_LEN) return unexpected(cmd, n);
      if (CheckEERP(cmd, n) != 0) return RPOFMT_INVALID;
      *event = ENDTOEND_IND;
      return 0;
    default:
      return unexpected(cmd, n);
  }
}
