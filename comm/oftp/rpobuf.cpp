// Buffer exchange of the OFTP engine: the two doors through which every
// command leaves (ConvertAndSend) and enters (ReceiveAndConvert), the ESID
// sender, the connect-error classification and the line's disconnect (the
// session state they read is in rposess.cpp).
//
// Special logic (negotiated with SSIDSPEC 'Y') frames each command except
// SSRM and SSID as
//   STX, sequence number '0'..'9', the command bytes without a trailing CR
//   (each byte whose low seven bits are below 0x20 sent as ESC 0x0E and the
//   byte plus 0x20), check byte 1, check byte 2 (escaped the same way), CR.
// The check bytes are the Fletcher checksum of ISO 8473 over the sequence
// number, the command bytes and two zero bytes in their place.
// Invariants:
//   1. A received framed block is accepted only when its check bytes match
//      the ones computed over it; no setting turns that check off.
//   2. Nothing is read past a received block, and a decoded command is never
//      cut to fit the caller's buffer: a longer one is refused.
//   3. While an ESID reason is pending no command but an ESID leaves.
//   4. An interrupt of the process becomes the pending reason 05 before the
//      next command leaves; a send or receive it cuts short ends the session
//      with ESID 05 on the line (the closing send that the abort flag lets
//      through), unless an ESID has ended it already.
//   5. A received buffer longer than the caller's exchange buffer (as its
//      stream header announces it, or as it arrived) is never taken: the
//      session ends with ESID 07, unless an ESID has ended it already.
#include "comm/oftp/rpobuf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "comm/line/rpl.h"
#include "comm/line/rplchk.h"
#include "comm/oftp/rpoevent.h"
#include "comm/oftp/rpofmt.h"
#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/db/sqlutil.h"
#include "core/tables/btav.h"
#include "core/tables/errrec.h"
#include "core/tables/identity.h"
#include "core/tables/ri.h"
#include "util/kox_diag.h"

namespace {

// The largest command the framing takes, as its messages name it.
constexpr int kSpecialLogicTraceMax = 2048;
constexpr unsigned char kSpecialLogicEnd8 = 0x8D;  // CR with bit 7: also ends a block

// Exit code of a receiver whose line could not even be prepared.
constexpr int kExitConnectPrep = 28;

struct BufState {
  std::vector<char> stage = std::vector<char>(RPO_SPECIAL_MAX_FRAME);  // one framed outgoing command
  std::vector<char> incoming;                                          // framed incoming pieces
};

BufState &state() {
  static BufState s;
  return s;
}

bool env_set(const char *name) { return std::getenv(name) != nullptr; }

// ESID reason of an interrupt of the process: emergency close down.
constexpr int32_t kEsidEmergency = 5;
// ESID reason of a buffer longer than the exchange buffer size: "Exchange
// Buffer size error."
constexpr int32_t kEsidBufferSize = 7;

// After a send or receive that failed: when an interrupt of the process cut
// it short, the session ends with ESID 05 (0 when it went out); -1 when the
// failure was no interrupt's or an ESID has ended the session already.
int end_interrupted_session() {
  (void)rplTakeInterrupt();  // the reason 05 of an interrupt not taken yet
  const RPO_SESSION &s = *rpo_session();
  if (rplAborted() == 0 || s.esid_reason != kEsidEmergency || s.esid_sent != 0 || s.esid_received != 0) return -1;
  LPDIAG("ZYNCOM", "o", 1, "interrupted: the session ends with ESID %02d", kEsidEmergency);
  return SendESID(kEsidEmergency);
}

// The closing send of a session, for the time of one ESID.
class ClosingSend {
 public:
  ClosingSend() { rplSetClosingSend(1); }
  ~ClosingSend() { rplSetClosingSend(0); }
  ClosingSend(const ClosingSend &) = delete;
  ClosingSend &operator=(const ClosingSend &) = delete;
};

// Fletcher sums of ISO 8473, byte by byte.
class Fletcher {
 public:
  void add(unsigned char b) {
    c0_ = (c0_ + b) % 255;
    c1_ = (c1_ + c0_) % 255;
  }
  // The two check bytes for a block whose last two bytes (counted in as
  // zeros) are to hold them.
  void finish(unsigned char *check1, unsigned char *check2) const {
    *check1 = static_cast<unsigned char>(((c0_ - c1_) % 255 + 255) % 255);
    *check2 = static_cast<unsigned char>(((c1_ - 2 * c0_) % 255 + 510) % 255);
  }

 private:
  int c0_ = 0;
  int c1_ = 0;
};

bool needs_escape(unsigned char b) { return (b & 0x7F) < 0x20; }

void put_escaped(char *out, int32_t *pos, unsigned char b) {
  if (needs_escape(b)) {
    out[(*pos)++] = static_cast<char>(RPO_SPECIAL_ESC);
    out[(*pos)++] = static_cast<char>(b + 0x20);
  } else {
    out[(*pos)++] = static_cast<char>(b);
  }
}

char next_seq(char seq) { return seq >= '9' ? '0' : static_cast<char>(seq + 1); }
char valid_seq(char seq) { return (seq < '0' || seq > '9') ? '0' : seq; }

void log_too_big(const char *where, const char *what) {
  LPDIAG("ZYNCOM", "o", 1, "%s: len>%d +3", where, kSpecialLogicTraceMax);
  (void)rpxlog("ODETT", "INV_PDU", 1, what, 0);  // an event only; the caller fails with 99
}

void trace_crc(const char *kind, const char *name0, const char *name1, unsigned char v0, unsigned char v1) {
  LPDIAG("ZYNCOM", "o", 1, "CRC %s: %s=0x%x %s=0x%x\n", kind, name0, v0, name1, v1);
  (void)kox_DiagOutput("o", 1, "CRC %s: %s=%x %s=%x\n", kind, name0, v0, name1, v1);  // best effort
}

// Receives the rest of a framed block whose first piece did not end with
// CR: pieces are appended behind *len until one ends with CR.  0, or 8.
int receive_rest(const char *target, std::vector<char> &in, int32_t *len) {
  LPDIAG("ZYNCOM", "o", 5, "receive more blocks until CTRL-D...");
  while (*len == 0 || static_cast<unsigned char>(in[static_cast<size_t>(*len) - 1]) != RPO_CR) {
    int32_t room = static_cast<int32_t>(in.size()) - 1 - *len;  // one byte stays for the NUL
    int rc = RPO_RC_LINE;
    if (room > 0) {
      int32_t got = room;
      rc = rplrcv(target, in.data() + *len, &got);
      if (rc == 0 && got == 0) rc = RPO_RC_LINE;  // an empty piece ends nothing
      if (rc == 0) *len += got;
    }
    if (rc != 0) {
      (void)rpxlog("ODETT", "RCV_FAILED", 3, rpo_session()->partner_sid, "while SpecLogic: no CTRL-D", rc, 0);  // event
      LPDIAG("ZYNCOM", "o", 1, "SpecLogic: receive failed, no CTRL-D");
      return RPO_RC_LINE;
    }
  }
  LPDIAG("ZYNCOM", "o", 5, "CTRL-D received");
  return 0;
}

}  // namespace

extern "C" {

void SpecialLogicChecksum(const unsigned char *data, int32_t len, unsigned char *check1, unsigned char *check2) {
  Fletcher f;
  for (int32_t i = 0; i < len; ++i) f.add(data[i]);
  f.add(0);
  f.add(0);
  f.finish(check1, check2);
}

int ConvertToSpecialLogic(const char *cmd, char *out, int32_t len, int32_t *outlen) {
  *outlen = 0;
  if (cmd == nullptr || out == nullptr || len < 1) return RPO_RC_ERROR;
  RPO_SESSION &s = *rpo_session();
  if (s.special_logic != 'Y' || cmd[0] == 'I' || cmd[0] == 'X') return 0;
  if (len > RPO_SPECIAL_MAX_CMD) {
    log_too_big("ConvertToSpecialLogic", "OEXBUF too big for Special Logic");
    return RPO_RC_ERROR;
  }
  s.send_seq = valid_seq(s.send_seq);
  const auto *bytes = reinterpret_cast<const unsigned char *>(cmd);
  const int32_t n = bytes[len - 1] == RPO_CR ? len - 1 : len;
  Fletcher f;
  f.add(static_cast<unsigned char>(s.send_seq));
  for (int32_t i = 0; i < n; ++i) f.add(bytes[i]);
  f.add(0);
  f.add(0);
  unsigned char check1 = 0;
  unsigned char check2 = 0;
  f.finish(&check1, &check2);
  int32_t pos = 0;
  out[pos++] = static_cast<char>(RPO_STX);
  out[pos++] = s.send_seq;
  for (int32_t i = 0; i < n; ++i) put_escaped(out, &pos, bytes[i]);
  put_escaped(out, &pos, check1);
  put_escaped(out, &pos, check2);
  out[pos++] = static_cast<char>(RPO_CR);
  *outlen = pos;
  s.send_seq = next_seq(s.send_seq);
  return 0;
}

int DecodeSpecialLogic(char *block, int32_t len, int32_t *outlen) {
  *outlen = 0;
  if (block == nullptr || len < 1) return RPO_RC_ERROR;
  if (len > RPO_SPECIAL_MAX_FRAME) {
    log_too_big("DecodeSpecialLogic", "OEXBUF received too big for Special Logic");
    return RPO_RC_ERROR;
  }
  RPO_SESSION &s = *rpo_session();
  auto *bytes = reinterpret_cast<unsigned char *>(block);
  if (s.special_logic != 'Y' || bytes[0] != RPO_STX) {
    *outlen = len;
    return 0;
  }
  s.recv_seq = valid_seq(s.recv_seq);
  if (!env_set("NO_SPECLOG_ERRCHECK") && (len < 2 || block[1] != s.recv_seq)) {
    LPDIAG("ZYNCOM", "o", 1, "DecodeSpecialLogic: wrong BSN");
    (void)rpxlog("ODETT", "INV_PDU", 1, "Special Logic BSN", 0);  // event; 99 follows
    return RPO_RC_ERROR;
  }
  // Unescape in place from the sequence number on: the result never grows.
  int32_t out = 0;
  bool ended = false;
  for (int32_t i = 1; i < len; ++i) {
    unsigned char b = bytes[i];
    if (b == RPO_CR || b == kSpecialLogicEnd8) {
      ended = true;
      break;
    }
    if (b == RPO_SPECIAL_ESC) {
      if (++i >= len || bytes[i] < 0x20) {  // an escape with nothing (valid) behind it
        LPDIAG("ZYNCOM", "o", 1, "DecodeSpecialLogic: escape at the end of the block");
        (void)rpxlog("ODETT", "INV_PDU", 1, "Special Logic", 0);  // event; 99 follows
        return RPO_RC_ERROR;
      }
      b = static_cast<unsigned char>(bytes[i] - 0x20);
    }
    bytes[out++] = b;
  }
  // Sequence number and both check bytes at least; a block without its
  // closing CR is incomplete.
  if (!ended || out < 3) {
    LPDIAG("ZYNCOM", "o", 1, "DecodeSpecialLogic: block incomplete (%d bytes)", out);
    (void)rpxlog("ODETT", "INV_PDU", 1, "Special Logic", 0);  // event; 99 follows
    return RPO_RC_ERROR;
  }
  const int32_t data_len = out - 3;
  if (data_len > RPO_SPECIAL_MAX_CMD) {
    log_too_big("DecodeSpecialLogic", "OEXBUF received too big for Special Logic");
    return RPO_RC_ERROR;
  }
  const unsigned char got1 = bytes[out - 2];
  const unsigned char got2 = bytes[out - 1];
  unsigned char want1 = 0;
  unsigned char want2 = 0;
  SpecialLogicChecksum(bytes, out - 2, &want1, &want2);
  if (got1 == 0 && got2 == 0) {
    if (env_set("SPECLOG_ERRCHECK_CRC0")) {
      LPDIAG("ZYNCOM", "o", 1, "DecodeSpecialLogic: received CRC=0 !");
      trace_crc("received", "crc0", "crc1", got1, got2);
      (void)rpxlog("ODETT", "INV_PDU", 1, "Special Logic CRC=0", 0);  // event; 99 follows
      return RPO_RC_ERROR;
    }
    LPDIAG("ZYNCOM", "o", 1, "Warning: DecodeSpecialLogic: received CRC=0 !");
  }
  if (got1 != want1 || got2 != want2) {
    LPDIAG("ZYNCOM", "o", 1, "DecodeSpecialLogic: CRC check failed!");
    trace_crc("received", "crc0", "crc1", got1, got2);
    trace_crc("calculated", "c0", "c1", want1, want2);
    (void)rpxlog("ODETT", "INV_PDU", 1, "Special Logic CRC", 0);  // event; 99 follows
    return RPO_RC_ERROR;
  }
  s.recv_seq = next_seq(s.recv_seq);
  std::memmove(block, block + 1, static_cast<size_t>(data_len));
  block[data_len] = '\0';
  *outlen = data_len;
  return 0;
}

int ConvertAndSend(const char *target, const char *cmd, int32_t len, int16_t answer, const char *text) {
  if (cmd == nullptr || len < 1) return RPO_RC_ERROR;
  BufState &st = state();
  RPO_SESSION &s = *rpo_session();
  const bool is_esid = std::strcmp(text != nullptr ? text : "", "ESID") == 0;
  (void)rplTakeInterrupt();  // an interrupt makes this command an ESID 05
  if (s.esid_reason != 0 && cmd[0] != 'F') {
    const int32_t reason = s.esid_reason;
    s.esid_reason = 0;
    const int rc = SendESID(reason);
    s.esid_reason = reason;
    LPDIAG("ZYNCOM", "o", 2, "ConvertAndSend abort %c", cmd[0]);
    return rc == 0 ? RPO_RC_ESID : rc;
  }
  int32_t framed = 0;
  if (ConvertToSpecialLogic(cmd, st.stage.data(), len, &framed) != 0) {
    LPDIAG("ZYNCOM", "o", 1, "Error while ConvertToSpecialLogic");
    return RPO_RC_ERROR;
  }
  const int rc = framed > 0 ? rplsnd(target, st.stage.data(), framed, answer) : rplsnd(target, cmd, len, answer);
  if (is_esid) return 0;
  if (rc == 0) return 0;
  LPDIAG("ZYNCOM", "o", 2, "ConvertAndSend ret %d", rc == RPO_RC_STOP ? rc : RPO_RC_ERROR);
  if (const int esid = end_interrupted_session(); esid >= 0) return esid == 0 ? RPO_RC_ESID : esid;
  if (rc == RPO_RC_STOP) return RPO_RC_STOP;
  (void)rpxlog("ODETT", "SND_FAILED", 2, text != nullptr ? text : "", rc, 0);  // event; 99 follows
  return RPO_RC_ERROR;
}

int ReceiveAndConvert(const char *target, char *buf, int32_t *len, const char *text) {
  if (buf == nullptr || len == nullptr || *len < 1) return RPO_RC_ERROR;
  BufState &st = state();
  RPO_SESSION &s = *rpo_session();
  const int32_t capacity = *len;
  const char *what = text != nullptr ? text : "";
  int rc = 0;
  bool too_long = false;  // the partner's buffer was longer than the exchange buffer takes
  if (s.special_logic == 'Y') {
    // Twice the capacity and 5 for the escapes and the frame, one for the NUL.
    const size_t need = 2 * static_cast<size_t>(capacity) + 6;
    if (st.incoming.size() < need) st.incoming.resize(need);
    int32_t got = static_cast<int32_t>(need) - 1;
    rc = rplrcv(target, st.incoming.data(), &got) == 0 ? 0 : RPO_RC_LINE;
    too_long = rc != 0 && rplReceiveTooLong() != 0;
    if (rc == 0 && got > 0 && static_cast<unsigned char>(st.incoming[0]) == RPO_STX &&
        static_cast<unsigned char>(st.incoming[static_cast<size_t>(got) - 1]) != RPO_CR &&
        !env_set("NO_SPECLOG_DATASPLIT")) {
      rc = receive_rest(target, st.incoming, &got);
    }
    int32_t decoded = 0;
    if (rc == 0 && DecodeSpecialLogic(st.incoming.data(), got, &decoded) != 0) {
      LPDIAG("ZYNCOM", "o", 1, "Error while DecodeSpecialLogic");
      rc = RPO_RC_ERROR;
    }
    if (rc == 0 && decoded > capacity) {
      LPDIAG("ZYNCOM", "o", 1, "ReceiveAndConvert: command of %d bytes for a buffer of %d", decoded, capacity);
      rc = RPO_RC_ERROR;
    }
    if (rc == 0) {
      std::memcpy(buf, st.incoming.data(), static_cast<size_t>(decoded));
      *len = decoded;
    }
  } else {
    int32_t got = capacity;
    rc = rplrcv(target, buf, &got) == 0 ? 0 : RPO_RC_LINE;
    too_long = rc != 0 && rplReceiveTooLong() != 0;
    if (rc == 0) *len = got;
  }
  // A framed ESID while special logic is off: the reason travels in the
  // bytes behind STX and the sequence number.
  if (rc == 0 && s.special_logic != 'Y' && *len >= 5 && static_cast<unsigned char>(buf[0]) == RPO_STX && buf[1] == '0' && buf[2] == 'F') {
    LPDIAG("ZYNCOM", "o", 1, "INV_PDU, bytes: 02 30 46 ...");
    (void)rpxlog("ODETT", "INV_PDU", 1, "ESID", 0);  // event; the ESID is still taken
    std::memmove(buf, buf + 2, 3);
    buf[3] = static_cast<char>(RPO_CR);
    *len = RPOFMT_ESID_LEN;
  }
  if (rc != 0) {
    (void)rpxlog("ODETT", "RCV_FAILED", 3, s.partner_sid, what, rc, 0);  // event; rc follows
    LPDIAG("ZYNCOM", "o", 1, "RCV_FAILED %s %s %ld", s.partner_sid, what, static_cast<long>(rc));
    if (const int esid = end_interrupted_session(); esid >= 0) {
      *len = 0;  // nothing was received
      return esid == 0 ? RPO_RC_ESID : esid;
    }
    if (too_long && s.esid_sent == 0 && s.esid_received == 0) {
      // Answered as an overrun inside a buffer is: the partner learns why
      // the session ends, and nothing of the buffer was taken.
      LPDIAG("ZYNCOM", "o", 1, "ReceiveAndConvert: buffer longer than %d bytes, the session ends with ESID %02d",
             capacity, kEsidBufferSize);
      *len = 0;
      const int esid = SendESID(kEsidBufferSize);
      return esid == 0 ? RPO_RC_ESID : esid;
    }
    return rc;
  }
  int reason = 0;
  if (*len > 0 && buf[0] == 'F' && CheckESID(buf, *len, s.partner_sid, &reason) == 0) {
    s.esid_reason = reason;
    s.esid_received = 1;
    rplSetEsidState(static_cast<int16_t>(reason), s.esid_sent);
    if (reason == 3 || reason == 4) {
      // The partner refused our SSID: say which of our login values it did
      // not take, so that the operator knows what to compare.
      const char *why = reason == 3 ? "our ODETTE id is not known there"
                                    : "the password we send (PSWTO) is not the one it expects";
      (void)rpxlog("ODETT", "LOGIN_REFUSED", 3, s.partner_sid, why, reason, 0);  // event; 12 follows
      return RPO_RC_ESID;
    }
    if (reason != 0) {
      (void)rpxlog("ODETT", "ESID_ERROR", 2, s.partner_sid, reason, 0);  // event; 12 follows
      return RPO_RC_ESID;
    }
  }
  return 0;
}

int SendESID(int32_t reason) {
  RPO_SESSION &s = *rpo_session();
  char esid[RPOFMT_ESID_LEN];
  if (reason < 0 || reason > 99 || MakeESID(esid, reason) == nullptr) {
    (void)rpxlog("ODETT", "MakeXX_FAILED", 1, "ESID", 0);  // event; 99 follows
    return RPO_RC_ERROR;
  }
  if (reason != 0) {
    // The session's last error; a failure to record it does not stop the ESID.
    (void)rperrSetStationError(s.partner_sid, RPOFMT_ERR_ESID_SENT + reason, 0);
  }
  int rc = 0;
  {
    const ClosingSend closing;
    rc = ConvertAndSend(s.line_target, esid, RPOFMT_ESID_LEN, 1, "ESID");
  }
  if (rc != 0) return rc;
  s.esid_reason = reason;
  s.esid_sent = 1;
  rplSetEsidState(static_cast<int16_t>(reason), 1);
  // The ESID went out; a line that fails to close changes nothing for the partner.
  (void)rposDISCONNECT();
  return 0;
}

int rposDISCONNECT(void) {
  RPO_SESSION &s = *rpo_session();
  const int rc = rpldis(s.line_target);
  if (s.connected != 0) {
    (void)rpxlog("ODETT", "DISCONNECT", 2, s.partner_sid, static_cast<int32_t>(s.direction), 0);  // event
    s.connected = 0;
  }
  return rc != 0 ? RPO_RC_ERROR : 0;
}

int rpoConnectFailed(int32_t err, const char *text) {
  const char *what = text != nullptr ? text : "";
  bool prep_failed = false;
  if (err >= RPL_RC_BAND_X25 + 1 && err <= RPL_RC_BAND_X25 + 49) {
    (void)rpxlog("ODETT", "CONNECT_FAILED_X", 2, what, err - RPL_RC_BAND_X25, 0);  // event
  } else if (err >= RPL_RC_BAND_TCP + 1 && err <= RPL_RC_BAND_TCP + 98) {
    (void)rpxlog("ODETT", "CONNECT_FAILED_T", 2, what, err - RPL_RC_BAND_TCP, 0);  // event
    prep_failed = true;
  } else if (err >= RPL_RC_BAND_CONNECT + 1 && err <= RPL_RC_BAND_CONNECT + 98) {
    (void)rpxlog("ODETT", "CONNECT_FAILED_K", 2, what, err - RPL_RC_BAND_CONNECT, 0);  // event
    prep_failed = true;
  } else if (err == 2101112) {
    (void)rpxlog("ODETT", "CONNECT_FAILED", 1, what, 0);  // event
  } else {
    (void)rpxlog("ODETT", "CONNECT_FAILED_RC", 2, what, err, 0);  // event
  }
  if (prep_failed && rpo_session()->direction == RPO_DIRECTION_RECEIVER) {
    // The listener cannot serve its channel: it leaves no rows behind.
    const int32_t zynid = zynid_get();
    (void)delAVelem(zynid);  // no row is fine
    (void)delRIelem(zynid);  // no row is fine
    (void)sqlCloseDB();      // the process ends either way
    std::exit(kExitConnectPrep);
  }
  return err;
}

}  // extern "C"
