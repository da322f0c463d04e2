// The data path: packer and unpacker joined to the credit windows and to the
// engine through a DataLink.
//
// Sending: every record goes through the packer; each buffer it hands on is
// sent inside the credit window, and the last buffer of a window is sent
// expecting an answer, after which nothing more is sent until a CDT came.
// Receiving: every buffer is unpacked while no ESID reason is pending, then
// counted against the window; the last buffer of a window is answered with
// a CDT.  Invariants: (1) the sender never sends more buffers than the
// negotiated credit between two CDTs; (2) a received subrecord that claims
// more bytes than its buffer holds is never read and ends the session with
// ESID 06; (3) no allocation per buffer or per record: the packer's area and
// the unpacker's record buffer only grow.
#include <cinttypes>

#include "comm/oftp/rpodata.h"
#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"

namespace zyn::oftp {

namespace {

constexpr const char *kWord = "rpodata";
constexpr std::size_t kCreditAnswer = 4;  // room for a CDT, or an ESID in its place

void LogZProtocolError() {
  (void)rpxlog("ODETT", "Z_PROT_ERROR", 0, 0);  // the event log never fails its caller
}

}  // namespace

// The packer's sink: one buffer out, inside the sending credit window.
class DataPath::Sender final : public BufferSink {
 public:
  Sender(DataLink &link, CreditWindow &window) : link_(link), window_(window) {}

  int SendBuffer(const std::uint8_t *buffer, std::size_t length) override {
    if (!window_.LastOfWindow()) {
      const int rc = link_.Send(buffer, length, false, "DATA");
      if (rc == RPO_RC_OK) window_.Spend();
      return rc;
    }
    int rc = link_.Send(buffer, length, true, "DATA");
    if (rc != RPO_RC_OK) return rc;
    std::uint8_t answer[kCreditAnswer] = {};
    std::size_t got = sizeof answer;
    rc = link_.Receive(answer, &got, "CREDIT");
    if (rc != RPO_RC_OK && rc != RPO_RC_ESID) return rc;  // nothing was received
    if (got > sizeof answer) got = sizeof answer;
    link_.NoteEsid(answer, got);
    if (rc != RPO_RC_OK) return rc;
    if (got != 3 || answer[0] != 'C') {
      LPDIAG(kWord, "o", 1, "FlushBuffer: no CDT but %zu bytes beginning 0x%02x", got,
             got > 0 ? answer[0] : 0u);
      return RPO_RC_ERROR;
    }
    window_.Refill();
    return RPO_RC_OK;
  }

 private:
  DataLink &link_;
  CreditWindow &window_;
};

// The unpacker's sink: each record to the receiver.
class DataPath::Receiver final : public RecordSink {
 public:
  explicit Receiver(DataLink &link) : link_(link) {}
  int DeliverRecord(int kind, const std::uint8_t *data, std::size_t length) override {
    return link_.DeliverRecord(kind, data, length);
  }

 private:
  DataLink &link_;
};

int DataPath::BeginSession(const DataSession &session) {
  have_session_ = false;
  unpacker_.Drop();
  const int rc = packer_.Configure(session.buffer_size);
  if (rc != RPO_RC_OK) return rc;
  session_ = session;
  have_session_ = true;
  return RPO_RC_OK;
}

int DataPath::BeginSendFile(char format, bool processed_copy) {
  RecordEnd rule;
  if (!have_session_ || RecordEndOf(format, &rule) != RPO_RC_OK) return RPO_RC_ERROR;
  packer_.BeginFile(rule, session_.compress, processed_copy);
  send_window_.Open(session_.credit);
  last_piece_ = false;
  return RPO_RC_OK;
}

int DataPath::SendData(const std::uint8_t *data, long cnt, bool z) {
  if (z && !(have_session_ && session_.partner_z)) {
    LogZProtocolError();
    return RPO_RC_ERROR;
  }
  if (cnt < 0 || (cnt > 0 && data == nullptr) || !have_session_) return RPO_RC_ERROR;
  link_.CountData(static_cast<std::uint64_t>(cnt));
  Sender sink(link_, send_window_);
  const int rc = packer_.PutRecord(data, static_cast<std::size_t>(cnt), z, last_piece_, sink);
  if (rc != RPO_RC_OK && !link_.EsidExchanged()) {
    (void)rpxlog("ODETT", "DATA_ERROR", 1, rc, 0);  // the event log never fails its caller
  }
  return rc;
}

int DataPath::FlushBuffer() {
  Sender sink(link_, send_window_);
  return packer_.Flush(sink);
}

int DataPath::BeginRecvFile(char format, long lrecl) {
  const int rc = unpacker_.BeginFile(format, lrecl);
  if (rc != RPO_RC_OK) return rc;
  recv_window_.Open(session_.credit);
  return RPO_RC_OK;
}

int DataPath::RecvData(const std::uint8_t *buffer, std::size_t length, bool z) {
  if (z && !(have_session_ && session_.partner_z)) {
    LogZProtocolError();
    return RPO_RC_ERROR;
  }
  int kept = RPO_RC_OK;
  if (link_.PendingEsid() == 0) {
    Receiver sink(link_);
    std::uint64_t placed = 0;
    const int rc = unpacker_.SendDataToReceiver(buffer, length, sink, &placed);
    if (rc == RPO_RC_OK) {
      link_.CountData(placed);
      LPDIAG(kWord, "o", 5, "rpsAddBytesSent %" PRIu64 " Bytes.", placed);
    } else if (unpacker_.fault() == DataFault::kReceiverAbort) {
      link_.SetPendingEsid(rc);  // the reason ends the file at the next exchange
    } else {
      (void)rpxlog("ODETT", "INV_PDU", 1, "DATA", 0);  // the event log never fails its caller
      LPDIAG(kWord, "o", 1, "SendDataToReceiver returns %d", rc);
      if (unpacker_.fault() == DataFault::kOverrun) {
        const int esid = link_.SendEsid(kEsidInvalidCommand);
        return esid == RPO_RC_OK ? RPO_RC_ESID : esid;
      }
      if (link_.PendingEsid() == 0) kept = rc;
    }
  }
  if (!recv_window_.LastOfWindow()) {
    recv_window_.Spend();
    return kept;
  }
  const int rc = link_.SendCdt();
  recv_window_.Refill();
  return kept != RPO_RC_OK ? kept : rc;
}

int DataPath::FlushRecord() {
  Receiver sink(link_);
  const int rc = unpacker_.Flush(sink);
  if (rc != RPO_RC_OK && unpacker_.fault() == DataFault::kReceiverAbort) link_.SetPendingEsid(rc);
  return rc;
}

}  // namespace zyn::oftp
