// The engine's data functions: one process-wide data path over the buffer
// exchange of the engine (ConvertAndSend, ReceiveAndConvert, SendESID and
// the shared session state of rpobuf), the session statistics and the
// receiver installed by rpodSetReceiver.
//
// The session state (rpo_session) is the one truth for the negotiated
// values and the credit counter: the path takes the buffer size, credit,
// compression and the partner's Z announcement from it when they change
// (or at rpodBeginSession), and each data function takes the counter from
// it and writes it back, so a counter the engine sets itself is honoured.
#include <cstring>

#include "comm/oftp/rpobuf.h"
#include "comm/oftp/rpodata.h"
#include "comm/oftp/rpofmt.h"
#include "comm/session/rpstat.h"
#include "core/base/lpdiag.h"

namespace zyn::oftp {
namespace {

constexpr const char *kWord = "rpodata";

class EngineLink final : public DataLink {
 public:
  int Send(const std::uint8_t *command, std::size_t length, bool answer_expected,
           const char *text) override {
    return ConvertAndSend(rpo_session()->line_target, reinterpret_cast<const char *>(command),
                          static_cast<int32_t>(length), answer_expected ? 1 : 0, text);
  }
  int Receive(std::uint8_t *buffer, std::size_t *length, const char *text) override {
    int32_t n = static_cast<int32_t>(*length);
    const int rc = ReceiveAndConvert(rpo_session()->line_target, reinterpret_cast<char *>(buffer), &n, text);
    *length = n < 0 ? 0 : static_cast<std::size_t>(n);
    return rc;
  }
  int SendCdt() override {
    char cdt[RPOFMT_CDT_LEN];
    if (MakeCDT(cdt) == nullptr) return RPO_RC_ERROR;
    return ConvertAndSend(rpo_session()->line_target, cdt, RPOFMT_CDT_LEN, 1, "CDT");
  }
  int SendEsid(int reason) override { return SendESID(reason); }
  int PendingEsid() const override { return rpo_session()->esid_reason; }
  void SetPendingEsid(int reason) override { rpo_session()->esid_reason = reason; }
  bool EsidExchanged() const override {
    return rpo_session()->esid_sent != 0 || rpo_session()->esid_received != 0;
  }
  void NoteEsid(const std::uint8_t *command, std::size_t length) override {
    // The station error of a received ESID is recorded where it is received.
    if (CheckESID(reinterpret_cast<const char *>(command), static_cast<int32_t>(length), nullptr, nullptr) == 0) {
      rpo_session()->esid_received = 1;
    }
  }
  int DeliverRecord(int kind, const std::uint8_t *data, std::size_t length) override {
    if (receiver_ == nullptr) {
      LPDIAG(kWord, "o", 1, "DeliverRecord: no receiver for a record of %zu bytes", length);
      return RPO_RC_ERROR;  // the file ends with the general refusal
    }
    SessionDataParms record{};
    record.cnt = static_cast<int32_t>(length);
    record.p_data = reinterpret_cast<const char *>(data);
    record.j_abort_reason = 0;
    (void)receiver_(kind, &record);  // only the abort reason it sets ends the file
    return record.j_abort_reason;
  }
  void CountData(std::uint64_t bytes) override {
    (void)rpsSetLastCmd('D');                               // always 0
    (void)rpsAddBytesSent(static_cast<uint32_t>(bytes));  // always 0
    (void)rpssam();  // a panel record that does not reach the gateway is not sent again
  }

  RpodReceiver receiver_ = nullptr;
};

struct DataState {
  EngineLink link;
  DataPath path{link};
  bool begun = false;
  DataSession session{};
  bool processed_copy = false;
};

DataState &state() {
  static DataState s;
  return s;
}

DataSession FromEngine() {
  const RPO_SESSION *e = rpo_session();
  return DataSession{e->buffer_size > 0 ? static_cast<std::size_t>(e->buffer_size) : 0, e->credit,
                     e->compression == 'Y', e->z_allowed != 0};
}

int BeginSession(DataState &s) {
  s.begun = false;
  s.session = FromEngine();
  const int rc = s.path.BeginSession(s.session);
  if (rc != RPO_RC_OK) {
    LPDIAG(kWord, "o", 1, "rpodata: exchange buffer size %zu refused", s.session.buffer_size);
    return rc;
  }
  s.begun = true;
  return RPO_RC_OK;
}

// The path's session values brought up to the engine's, when they changed.
int Sync(DataState &s) {
  const DataSession now = FromEngine();
  if (s.begun && now.buffer_size == s.session.buffer_size && now.credit == s.session.credit &&
      now.compress == s.session.compress && now.partner_z == s.session.partner_z) {
    return RPO_RC_OK;
  }
  return BeginSession(s);
}

// The credit counter of the shared session in and out of one window.
class CounterScope {
 public:
  explicit CounterScope(CreditWindow &window) : window_(window) {
    window_.Set(rpo_session()->credit, rpo_session()->credit_counter);
  }
  ~CounterScope() { rpo_session()->credit_counter = static_cast<int32_t>(window_.counter()); }
  CounterScope(const CounterScope &) = delete;
  CounterScope &operator=(const CounterScope &) = delete;

 private:
  CreditWindow &window_;
};

}  // namespace
}  // namespace zyn::oftp

using zyn::oftp::CounterScope;
using zyn::oftp::state;

extern "C" int rpodBeginSession(void) { return zyn::oftp::BeginSession(state()); }

extern "C" int rpodBeginSendFile(char format, int16_t processed_copy) {
  auto &s = state();
  const int rc = zyn::oftp::Sync(s);
  if (rc != RPO_RC_OK) return rc;
  s.processed_copy = processed_copy != 0;
  const int begin = s.path.BeginSendFile(format, s.processed_copy);
  if (begin == RPO_RC_OK) rpo_session()->credit_counter = rpo_session()->credit;
  return begin;
}

extern "C" void rpodSetLastPiece(int16_t last) { state().path.SetLastPiece(last != 0); }

extern "C" int rpodBeginRecvFile(char format, int32_t lrecl) {
  auto &s = state();
  const int rc = zyn::oftp::Sync(s);
  if (rc != RPO_RC_OK) return rc;
  const int begin = s.path.BeginRecvFile(format, lrecl);
  if (begin == RPO_RC_OK) rpo_session()->credit_counter = rpo_session()->credit;
  return begin;
}

extern "C" void rpodSetReceiver(RpodReceiver receiver) { state().link.receiver_ = receiver; }

extern "C" int rposSENDDATA(SessionDataParms *rec, int16_t zflag) {
  if (rec == nullptr) return RPO_RC_ERROR;
  auto &s = state();
  const int rc = zyn::oftp::Sync(s);
  if (rc != RPO_RC_OK) return rc;
  CounterScope counter(s.path.send_window());
  return s.path.SendData(reinterpret_cast<const std::uint8_t *>(rec->p_data), rec->cnt, zflag != 0);
}

extern "C" int FlushBuffer(void) {
  auto &s = state();
  if (!s.begun) return RPO_RC_OK;  // nothing was ever packed
  CounterScope counter(s.path.send_window());
  return s.path.FlushBuffer();
}

extern "C" int RecvData_IND(const char *buf, int32_t len, int16_t zflag) {
  if (buf == nullptr || len < 0) return RPO_RC_ERROR;
  auto &s = state();
  const int rc = zyn::oftp::Sync(s);
  if (rc != RPO_RC_OK) return rc;
  CounterScope counter(s.path.recv_window());
  return s.path.RecvData(reinterpret_cast<const std::uint8_t *>(buf), static_cast<std::size_t>(len), zflag != 0);
}

extern "C" int FlushRecord(void) { return state().path.FlushRecord(); }
