// The session state the engine's modules share (RPO_SESSION): one
// instance per process, set to the values of a process start on first use
// and by rpo_session_reset; and the two small rules that read it, the
// connection flag and the abort reason.
#include <cstdio>

#include "comm/oftp/rpobuf.h"
#include "comm/oftp/rpoevent.h"

namespace {

void reset_session(RPO_SESSION &s) {
  s = RPO_SESSION{};
  std::snprintf(s.partner_sid, sizeof s.partner_sid, "%s", "???");
  s.special_logic = 'N';
  s.send_seq = '0';
  s.recv_seq = '0';
  s.level = 2;
  s.compression = 'N';
  s.restart = 'N';
  s.own_role = 'B';
  s.file_format = 'T';
}

struct SessionHolder {
  SessionHolder() { reset_session(session); }
  RPO_SESSION session{};
};

}  // namespace

extern "C" {

RPO_SESSION *rpo_session(void) {
  static SessionHolder holder;
  return &holder.session;
}

void rpo_session_reset(void) { reset_session(*rpo_session()); }

int16_t rpoGetConnected(void) { return rpo_session()->connected; }

void rpoSetConnected(int16_t flag) { rpo_session()->connected = flag; }

void rpoSetAbortReason(int16_t *field) {
  if (field == nullptr || *field != 0) return;
  const int32_t pending = rpo_session()->esid_reason;
  *field = static_cast<int16_t>(pending != 0 ? pending : static_cast<int32_t>(RPO_RC_ERROR));
}

}  // extern "C"
