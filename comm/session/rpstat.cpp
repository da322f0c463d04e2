// Session statistics and panel records (rpssam and its setters).
//
// The line layer, the OFTP engine and the sender's handlers set the
// statistics of the session as it goes on; after each important step they
// call rpssam, which sends the statistics as one panel record to the log
// gateway (message kind 'P').  Data records ('D') are thinned out: one each
// time the bytes transferred pass another ACTPCOUNT percent of the file
// size, and one for every call once the whole size is reached.
//
// The panel record (246 bytes; numbers most significant byte first):
//
//   OFFSET SIZE MEANING
//   0      4    0
//   4      4    process id
//   8      4    command number
//   12     4    role and direction bits (bit 0 responder, bit 1 receiving)
//   16     4    start of the current transfer, seconds since 1970
//   20     4    time the line was connected
//   24     4    time the record is sent
//   28     1    last command letter (X H D T R F)
//   29     1    kind: 'F' file, 'Q' end-to-end response, 0 none
//   30     17   partner station: the byte 17, 16 text bytes zero-padded
//   47     17   second station, the same form
//   64     27   virtual file name: the byte 27, 26 text bytes zero-padded
//   91     4    buffer size
//   95     2    credit
//   97     4    file size in kilobytes
//   101    4    bytes transferred of the current file (low 32 bits)
//   105    1    6
//   106    1    line protocol letter
//   107    4    0
//   111    135  zero
//
// Invariants:
//   1. The byte counters and the Data-record threshold are 64-bit, so files
//      beyond 4 GB are thinned out like smaller ones; only the record's
//      fields are cut to their 32 bits.
//   2. The process id is taken with the first record and never cleared.
#include "comm/session/rpstat.h"

#include <unistd.h>

#include <cstring>

#include "core/base/lgwclient.h"
#include "core/base/lpdiag.h"
#include "core/base/prmget.h"
#include "util/kox_dattim.h"

namespace {

constexpr size_t kSidField = RPS_SID_MAX + 1;    // width byte and text
constexpr size_t kVdsnField = RPS_VDSN_MAX + 1;  // width byte and text

struct Stats {
  int32_t cn = 0;
  uint32_t pid = 0;
  int32_t role = 0;
  int32_t start = 0;
  int32_t conn = 0;
  char last = 0;
  char kind = 0;
  char sid[RPS_SID_MAX + 1] = "???";
  char sid2[RPS_SID_MAX + 1] = "???";
  char vdsn[RPS_VDSN_MAX + 1] = "unknown";
  int32_t bufsize = 0;
  int16_t credit = 0;
  int32_t iFileLength = 0;
  uint64_t iBytesSent = 0;
  char line = 0;
};

struct Sampler {
  bool first = true;
  uint16_t step_pct = 0;  // ACTPCOUNT
  uint64_t threshold = 1;
  uint64_t step = 1;
};

Stats g_stats;

// Sets one field of the statistics; the setters cannot fail.
template <class Field, class Value>
int put(Field &field, Value value) {
  field = value;
  return 0;
}
Sampler g_sam;

void put32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

void put16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}

// A counted field: the width byte, then the text zero-padded to the width.
void put_counted(unsigned char* p, size_t width, const char* text) {
  p[0] = static_cast<unsigned char>(width);
  std::memcpy(p + 1, text, strnlen(text, width - 1));
}

int set_text(char* field, size_t cap, const char* text) {
  if (text == nullptr) return RPS_TEXT_TOO_LONG;
  const size_t n = strnlen(text, cap);
  if (n >= cap) return RPS_TEXT_TOO_LONG;
  std::memcpy(field, text, n);
  std::memset(field + n, 0, cap - n);
  return 0;
}

uint64_t file_bytes() { return static_cast<uint64_t>(static_cast<uint32_t>(g_stats.iFileLength)) * 1024u; }

const char* status_text(char last) {
  switch (last) {
    case 'H':
      return "StartFile ";
    case 'T':
      return "EndFile   ";
    case 'D':
      return "Data      ";
    case 'X':
      return "Connecting";
    case 'F':
      return "Disconnect";
    default:
      return "???";
  }
}

}  // namespace

namespace zyn::session {

std::array<unsigned char, RPS_PANEL_RECORD_SIZE> panel_record(std::uint32_t now) {
  std::array<unsigned char, RPS_PANEL_RECORD_SIZE> r{};
  unsigned char* p = r.data();
  put32(p + 4, g_stats.pid);
  put32(p + 8, static_cast<uint32_t>(g_stats.cn));
  put32(p + 12, static_cast<uint32_t>(g_stats.role));
  put32(p + 16, static_cast<uint32_t>(g_stats.start));
  put32(p + 20, static_cast<uint32_t>(g_stats.conn));
  put32(p + 24, now);
  p[28] = static_cast<unsigned char>(g_stats.last);
  p[29] = static_cast<unsigned char>(g_stats.kind);
  put_counted(p + 30, kSidField, g_stats.sid);
  put_counted(p + 47, kSidField, g_stats.sid2);
  put_counted(p + 64, kVdsnField, g_stats.vdsn);
  put32(p + 91, static_cast<uint32_t>(g_stats.bufsize));
  put16(p + 95, static_cast<uint16_t>(g_stats.credit));
  put32(p + 97, static_cast<uint32_t>(g_stats.iFileLength));
  put32(p + 101, static_cast<uint32_t>(g_stats.iBytesSent));
  p[105] = 6;
  p[106] = static_cast<unsigned char>(g_stats.line);
  return r;
}

}  // namespace zyn::session

extern "C" {

int rpssamReset(void) {
  const uint32_t pid = g_stats.pid;
  g_stats = Stats{};
  g_stats.pid = pid;
  return 0;
}

int rpsSetCn(int32_t cn) { return put(g_stats.cn, cn); }

int rpsSetRole(int32_t bits) { return put(g_stats.role, bits); }

int rpsSetDirection(int32_t bits) {
  g_stats.role = ((g_stats.role | bits) & ~RPS_DIR_RECEIVE) | (bits & RPS_DIR_RECEIVE);
  return 0;
}

int rpsSetStartTime(int32_t seconds) { return put(g_stats.start, seconds); }

int rpsSetConnTime(int32_t seconds) { return put(g_stats.conn, seconds); }

int rpsSetLastCmd(char letter) { return put(g_stats.last, letter); }

int rpsSetKind(char letter) { return put(g_stats.kind, letter); }

int rpsSetSid(const char* sid) { return set_text(g_stats.sid, sizeof g_stats.sid, sid); }

int rpsSetVdsn(const char* vdsn) { return set_text(g_stats.vdsn, sizeof g_stats.vdsn, vdsn); }

int rpsSetBufSize(int32_t size) { return put(g_stats.bufsize, size); }

int rpsSetCredit(int16_t credit) { return put(g_stats.credit, credit); }

int rpsSetFileLength(int32_t kilobytes) { return put(g_stats.iFileLength, kilobytes); }

int rpsSetBytesSent(uint32_t bytes) { return put(g_stats.iBytesSent, bytes); }

int rpsAddBytesSent(uint32_t bytes) {
  g_stats.iBytesSent += bytes;
  return 0;
}

int rpsSetLineType(char letter) { return put(g_stats.line, letter); }

int rpssam(void) {
  const uint32_t now = static_cast<uint32_t>(kox_time(nullptr));
  if (g_sam.first) {
    g_stats.pid = static_cast<uint32_t>(::getpid());
    int32_t pct = 0;
    if (zyn::base::param_int32("ACTPCOUNT", &pct) != 0) {
      LPDIAG("zynlib", "lx", 11, "rpssam failed %d", RPSSAM_ERR_PARM);
      return RPSSAM_ERR_PARM;
    }
    g_sam.step_pct = static_cast<uint16_t>(pct);
    g_sam.first = false;
  }
  if (g_stats.last == 'H') {
    g_sam.step = file_bytes() / 100 * g_sam.step_pct;
    g_sam.threshold = g_sam.step;
  }
  if (g_stats.last == 'D') {
    LPDIAG("zynlib", "l", 11, "rpssam: iBytesSent=%llu, iByteCount=%llu, iFileLength=%d",
           static_cast<unsigned long long>(g_stats.iBytesSent), static_cast<unsigned long long>(g_sam.threshold),
           g_stats.iFileLength);
    if (g_stats.iBytesSent > g_sam.threshold)
      g_sam.threshold += g_sam.step;
    else if (g_stats.iBytesSent < file_bytes())
      return 0;
  }
  LPDIAG("zynlib", "l", 11, "rpssam: iByteCount=%llu", static_cast<unsigned long long>(g_sam.threshold));
  const auto record = zyn::session::panel_record(now);
  LPDIAG("zynlib", "l", 11, "rpssam: pid %6u originator %s file %s status %s", g_stats.pid,
         (g_stats.role & RPS_ROLE_RESPONDER) != 0 ? "Receiver" : "Sender  ",
         (g_stats.role & RPS_DIR_RECEIVE) != 0 ? "Receive" : "Send   ", status_text(g_stats.last));
  return rpwwrq(reinterpret_cast<const char*>(record.data()), RPS_PANEL_RECORD_SIZE, 'P');
}

}  // extern "C"
