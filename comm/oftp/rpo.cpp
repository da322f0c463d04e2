// The OFTP engine.  rpo feeds the caller's event into the automaton
// (rpoauto) and carries out the action each row names, looking up again
// with the action's result (and, after reading the partner's next command,
// its event) until an action returns to the caller.
//
// The actions themselves live in their modules and are reached through one
// table (RPO_ACTIONS): the reader of the partner's next command, the DATA
// functions, the initiator actions and the responder indications.  An action
// whose entry is empty ends the call with RPO_RC_NO_ACTION, never with a
// success.
// Invariants:
//   1. Every return to the caller that ends a session leaves the state at 1
//      (the table's rows do so; the two error paths here set it).
//   2. A combination the table does not foresee, met inside a session that
//      no ESID has ended yet, ends it with ESID 02 before 99 is returned.
//   3. The command last read stays with the engine until the next read, and
//      the indication that follows gets exactly its bytes.
#include "comm/oftp/rpo.h"

#include "comm/oftp/rpoauto.h"
#include "comm/oftp/rpobuf.h"
#include "comm/oftp/rpodata.h"
#include "comm/oftp/rpoevent.h"
#include "comm/oftp/rpofmt.h"
#include "comm/oftp/rpoinit.h"
#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/msgcat.h"
#include "core/tables/et.h"

namespace {

// ESID reason of a combination the state table does not foresee.
constexpr int32_t kEsidProtocolViolation = 2;

// The partner's next command, read with the session's negotiated values
// (comm/oftp/rpofmt.h); the event changes only when a command was read.
int getbuf_of_session(char **buf, int32_t *event, int32_t *len) {
  const RPO_SESSION *s = rpo_session();
  int ev = static_cast<int>(*event);
  const int rc = rpogetbuf(s->line_target, s->partner_sid, s->buffer_size, s->xsfid, buf, &ev, len);
  *event = ev;
  return rc;
}

RPO_ACTIONS default_actions() {
  RPO_ACTIONS a{};
  a.rpogetbuf = getbuf_of_session;    // the partner's next command (comm/oftp/rpofmt.h)
  a.Disconnect_IND = rposDISCONNECT;  // the line dropped after an ESID during a file
  a.rposSENDDATA = rposSENDDATA;      // the DATA functions (comm/oftp/rpodata.h)
  a.FlushBuffer = FlushBuffer;
  a.RecvData_IND = RecvData_IND;
  a.FlushRecord = FlushRecord;
  a.rpoCONNECT = rpoCONNECT;  // the initiator actions (comm/oftp/rpoinit.h)
  a.rposSTARTFILE = rposSTARTFILE;
  a.rposCLOSEFILE = rposCLOSEFILE;
  a.rposENDTOEND = rposENDTOEND;
  a.rposRELEASE = rposRELEASE;
  a.rposCHANGEDIRECT = rposCHANGEDIRECT;
  return a;
}

struct Engine {
  RPO_ACTIONS actions = default_actions();
  char *cmd = nullptr;  // the partner's command last read
  int32_t cmd_len = 0;
};

Engine &engine() {
  static Engine e;
  return e;
}

// The request name in the trace of a failing action, and its trace level.
const char *action_name(int32_t action) {
  switch (action) {
    case RPO_ACT_GETBUF: return "GETBUFFER_RQ";
    case RPO_ACT_CONNECT: return "CONNECT_RQ";
    case RPO_ACT_CHECK_CONN: return "CHECK_CONN_RQ";
    case RPO_ACT_RELEASE: return "RELEASE_RQ";
    case RPO_ACT_STARTFILE: return "STARTFILE_RQ";
    case RPO_ACT_CLOSEFILE: return "CLOSEFILE_RQ";
    case RPO_ACT_SENDDATA: return "SENDDATA_RQ";
    case RPO_ACT_SENDZREC: return "ZREC_RQ";
    case RPO_ACT_CHANGEDIRECT: return "CHANGEDIRECT_RQ";
    case RPO_ACT_ENDTOEND: return "ENDTOEND_RQ";
    case RPO_ACT_DISCONNECT:
    case RPO_ACT_DISCONNECT_CLEAR: return "DISCONNECT_RQ";
    case RPO_ACT_CONNECT_IND: return "CONNECT_IND";
    case RPO_ACT_STARTFILE_IND: return "STARTFILE_IND";
    case RPO_ACT_CLOSEFILE_IND: return "CLOSEFILE_IND";
    case RPO_ACT_RECVDATA_IND: return "RECVDATA_IND";
    case RPO_ACT_ZREC_IND: return "ZREC_IND";
    case RPO_ACT_CHANGEDIRECT_IND: return "CHANGEDIRECT_IND";
    case RPO_ACT_ENDTOEND_IND: return "ENDTOEND_IND";
    case RPO_ACT_ABORT_IND: return "ABORT_IND";
    case RPO_ACT_DISCONNECT_IND: return "DISCONNECT_IND";
    default: return nullptr;
  }
}

void trace_failed(int32_t action, int32_t event, int32_t result) {
  const char *name = action_name(action);
  if (name == nullptr) return;
  const bool connecting = action == RPO_ACT_CONNECT || action == RPO_ACT_CHECK_CONN || action == RPO_ACT_CONNECT_IND;
  LPDIAG("ZYNCOM", "o", connecting ? 7 : 2, "RPO_RC_%s not OK (rc_fkt %d event %d, retc %d)", name, action, event,
         result);
}

// Which request record an event carries.
bool needs_record(int32_t event) { return event != DISCONNECT_RQ; }

// One call of rpo: the caller's event and record, and what the actions
// read and set.
class Run {
 public:
  Run(int32_t event, void *record, long handle) : caller_event_(event), event_(event), record_(record), handle_(handle) {}

  int go();

 private:
  template <class T>
  T *rec() const {
    return static_cast<T *>(record_);
  }
  int missing(int32_t action);
  int unforeseen(int32_t state_before, int32_t action);
  // What became of an action that continues the loop.
  enum class Outcome { kDone, kMissing, kUnknown };
  // Carries out one such action: the new result (with kDone).
  int32_t act(int32_t action, Outcome *outcome);

  const int32_t caller_event_;
  int32_t event_;
  void *record_;
  const long handle_;
  int32_t result_ = 0;
};

int Run::missing(int32_t action) {
  LPDIAG("ZYNCOM", "o", 1, "rpo: action %d is not available (event %d, retc %d)", action, event_, result_);
  rpoautoSetState(RPO_ST_IDLE);
  (void)rposDISCONNECT();  // the session cannot go on; a line that is not up stays down
  return RPO_RC_NO_ACTION;
}

int Run::unforeseen(int32_t state_before, int32_t action) {
  LPDIAG("ZYNCOM", "o", 1, "EVENT not OK (rc_fkt %d event %d, retc %d)", action, event_, result_);
  rpoautoSetState(RPO_ST_IDLE);
  const RPO_SESSION *s = rpo_session();
  if (state_before != RPO_ST_IDLE) {
    if (s->esid_sent == 0 && s->esid_received == 0) {
      (void)SendESID(kEsidProtocolViolation);  // drops the line; the partner may be gone already
    } else {
      (void)rposDISCONNECT();  // the session ended with its ESID; only the line is left
    }
  }
  return RPO_RC_ERROR;
}

int32_t Run::act(int32_t action, Outcome *outcome) {
  Engine &e = engine();
  const RPO_ACTIONS &a = e.actions;
  RPO_SESSION *s = rpo_session();
  *outcome = Outcome::kDone;
  auto absent = [outcome](auto... fns) {
    const bool gone = ((fns == nullptr) || ...);
    if (gone) *outcome = Outcome::kMissing;
    return gone;
  };
  switch (action) {
    case RPO_ACT_GETBUF: {
      if (absent(a.rpogetbuf)) return RPO_RC_NO_ACTION;
      return a.rpogetbuf(&e.cmd, &event_, &e.cmd_len);
    }
    case RPO_ACT_AGAIN:
      return 0;
    case RPO_ACT_INV_ESID:
      (void)rpxlog("ODETT", "INV_PDU", 1, "ESID", 0);  // an event only
      return result_;
    case RPO_ACT_CONNECT: {
      if (absent(a.rpoCONNECT)) return RPO_RC_NO_ACTION;
      auto *c = rec<SessionConnectParms>();
      c->j_abort_reason = 0;
      LPDIAG("ZYNCOM", "o", 7, "rpo (): calling rposCONNECT ().");
      const int rc = a.rpoCONNECT(c);
      if (rc != 0) rpoSetAbortReason(&c->j_abort_reason);
      return rc;
    }
    case RPO_ACT_CHECK_CONN: {
      if (absent(a.rpoCONNECT)) return RPO_RC_NO_ACTION;
      auto *c = rec<SessionConnectParms>();
      s->esid_reason = 0;
      c->j_abort_reason = 0;
      return a.rpoCONNECT(c);
    }
    case RPO_ACT_RELEASE: {
      if (absent(a.rposRELEASE)) return RPO_RC_NO_ACTION;
      // The connection check ends its session normally; its record is the
      // connect record.
      SessionReleaseParms normal{0};
      auto *r = caller_event_ == CHECK_CONN_RQ ? &normal : rec<SessionReleaseParms>();
      const int rc = a.rposRELEASE(r);
      if (rc != 0) rpoSetAbortReason(&r->j_reason);
      if (rc != 0 && caller_event_ == CHECK_CONN_RQ) rec<SessionConnectParms>()->j_abort_reason = r->j_reason;
      return rc;
    }
    case RPO_ACT_STARTFILE: {
      if (absent(a.rposSTARTFILE, a.FlushBuffer))
        return RPO_RC_NO_ACTION;
      auto *sf = rec<SessionStartFileParms>();
      sf->j_abort_reason = 0;
      sf->j_cause = 0;
      // The messages of this file name its send entry.
      (void)rpxkontext_set_typ("S");  // a one-letter text always fits
      ETelem et{};
      if (s->send_cn > 0 && getETelemByCnsk(s->send_cn, &et) == 0) (void)rpxkontext_set_id(et.CNSE);  // 0 always
      const int flush = a.FlushBuffer();
      const int rc = flush == 0 ? a.rposSTARTFILE(sf) : 0;
      if (flush != 0 || rc != 0) {
        LPDIAG("ZYNCOM", "o", rc == RPO_RC_ESID ? 3 : 1, "rposSTARTFILE returs error : flush %d rpos %d ", flush, rc);
        rpoSetAbortReason(&sf->j_abort_reason);
        return RPO_RC_ERROR;
      }
      if (sf->j_cause != 0) {
        LPDIAG("ZYNCOM", "o", 3, "rposSTARTFILE returs RC_OK ( %d )", sf->j_cause);
        return sf->j_cause == 99 ? static_cast<int32_t>(RPO_RC_SFNA_99) : sf->j_cause;
      }
      return 0;
    }
    case RPO_ACT_CLOSEFILE: {
      if (absent(a.rposCLOSEFILE, a.FlushBuffer))
        return RPO_RC_NO_ACTION;
      auto *cf = rec<SessionCloseFileParms>();
      cf->j_abort_reason = 0;
      cf->j_cause = 0;
      const int flush = a.FlushBuffer();
      const int rc = flush == 0 ? a.rposCLOSEFILE(cf) : 0;
      int32_t result = 0;
      if (flush != 0 || rc != 0) {
        rpoSetAbortReason(&cf->j_abort_reason);
        result = RPO_RC_ERROR;
      }
      (void)rpxkontext_reset_typ();  // always 0
      return result;
    }
    case RPO_ACT_SENDDATA:
    case RPO_ACT_SENDZREC: {
      if (absent(a.rposSENDDATA)) return RPO_RC_NO_ACTION;
      auto *d = rec<SessionDataParms>();
      d->j_abort_reason = 0;
      const int rc = a.rposSENDDATA(d, action == RPO_ACT_SENDZREC ? 1 : 0);
      if (rc != 0) rpoSetAbortReason(&d->j_abort_reason);
      return rc;
    }
    case RPO_ACT_CHANGEDIRECT: {
      if (absent(a.rposCHANGEDIRECT)) return RPO_RC_NO_ACTION;
      return a.rposCHANGEDIRECT(rec<SessionCdParms>(), &e.cmd, &event_, &e.cmd_len);
    }
    case RPO_ACT_ENDTOEND: {
      if (absent(a.rposENDTOEND)) return RPO_RC_NO_ACTION;
      auto *ep = rec<SessionEerpParms>();
      ep->j_abort_reason = 0;
      const int rc = a.rposENDTOEND(ep);
      if (rc != 0) rpoSetAbortReason(&ep->j_abort_reason);
      return rc;
    }
    case RPO_ACT_DISCONNECT:
      (void)rposDISCONNECT();  // the row that follows reads the unchanged result
      return result_;
    case RPO_ACT_DISCONNECT_CLEAR:
      // The partner ended the session at the first command after CD: the
      // direction record says the turn did not come back.
      if (caller_event_ == CHANGEDIRECT_RQ) rec<SessionCdParms>()->j_status = 0;
      return rposDISCONNECT();
    case RPO_ACT_CONNECT_IND: {
      if (absent(a.Connect_IND)) return RPO_RC_NO_ACTION;
      LPDIAG("ZYNCOM", "o", 7, "rpo (): calling Connect_IND (CONNECT, event handle 0x%lx).", handle_);
      return a.Connect_IND(rec<SessionConnectParms>(), handle_);
    }
    case RPO_ACT_STARTFILE_IND: {
      if (absent(a.FlushRecord, a.StartFile_IND))
        return RPO_RC_NO_ACTION;
      const int flush = a.FlushRecord();
      if (flush != 0) return flush;
      const int rc = a.StartFile_IND(e.cmd, e.cmd_len);
      return (rc == 0 || rc == RPO_RC_REFUSED) ? rc : RPO_RC_ERROR;
    }
    case RPO_ACT_CLOSEFILE_IND: {
      if (absent(a.FlushRecord, a.CloseFile_IND))
        return RPO_RC_NO_ACTION;
      const int flush = a.FlushRecord();
      if (flush != 0) return flush;
      const int rc = a.CloseFile_IND(e.cmd, e.cmd_len);
      return (rc == 0 || rc == RPO_RC_REFUSED) ? 0 : RPO_RC_ERROR;
    }
    case RPO_ACT_RECVDATA_IND:
    case RPO_ACT_ZREC_IND: {
      if (absent(a.RecvData_IND)) return RPO_RC_NO_ACTION;
      return a.RecvData_IND(e.cmd, e.cmd_len, action == RPO_ACT_ZREC_IND ? 1 : 0);
    }
    case RPO_ACT_CHANGEDIRECT_IND: {
      if (absent(a.ChangeDirect_IND)) return RPO_RC_NO_ACTION;
      const int rc = a.ChangeDirect_IND();
      if (rc == 0 && caller_event_ == CONNECT_IND) {
        auto *c = rec<SessionConnectParms>();
        c->c_mode = s->own_role;
        c->j_abort_reason = 0;
      } else if (rc == 0 && caller_event_ == CHANGEDIRECT_RQ) {
        auto *cd = rec<SessionCdParms>();
        cd->j_status = 2;  // the partner handed the turn back
        cd->j_abort_reason = 0;
      }
      return rc;
    }
    case RPO_ACT_ENDTOEND_IND: {
      if (absent(a.EndToEnd_IND)) return RPO_RC_NO_ACTION;
      return a.EndToEnd_IND(e.cmd, e.cmd_len);
    }
    case RPO_ACT_DISCONNECT_IND: {
      if (absent(a.Disconnect_IND)) return RPO_RC_NO_ACTION;
      return a.Disconnect_IND();
    }
    default:
      *outcome = Outcome::kUnknown;
      return RPO_RC_NO_ACTION;
  }
}

int Run::go() {
  LPDIAG("ZYNCOM", "o", 7, "rpo (event handle 0x%lx) entered.", handle_);
  if (needs_record(event_) && record_ == nullptr) {
    LPDIAG("ZYNCOM", "o", 1, "rpo: event %d without its request record", event_);
    return RPO_RC_ERROR;
  }
  const RPO_ACTIONS &a = engine().actions;
  for (;;) {
    const int32_t state_before = rpoautoGetState();
    const int32_t action = rpoauto(event_, result_);
    switch (action) {
      case RPOAUTO_NO_ROW:
        return unforeseen(state_before, action);
      case RPO_ACT_DISCONNECT_END:
        (void)rposDISCONNECT();  // the session is over whatever the line says
        return RPO_RC_ESID;
      case RPO_ACT_RETURN:
        return RPO_RC_OK;
      case RPO_ACT_STOP:
        return RPO_RC_STOP;
      case RPO_ACT_ABORT_IND: {
        if (a.Abort_IND == nullptr) return missing(action);
        const int32_t reason = rpo_session()->esid_reason;
        (void)a.Abort_IND(reason);  // the receiver only takes note
        if (caller_event_ == CONNECT_IND) rec<SessionConnectParms>()->j_abort_reason = static_cast<int16_t>(reason);
        (void)rposDISCONNECT();  // the session is over whatever the line says
        return RPO_RC_ESID;
      }
      default: {
        Outcome outcome = Outcome::kDone;
        const int32_t result = act(action, &outcome);
        if (outcome == Outcome::kUnknown) return unforeseen(state_before, action);
        if (outcome == Outcome::kMissing) return missing(action);
        if (result != 0 && action != RPO_ACT_INV_ESID && action != RPO_ACT_DISCONNECT) trace_failed(action, event_, result);
        result_ = result;
      }
    }
  }
}

}  // namespace

extern "C" {

void rpo_get_actions(RPO_ACTIONS *actions) {
  if (actions != nullptr) *actions = engine().actions;
}

void rpo_set_actions(const RPO_ACTIONS *actions) { engine().actions = actions != nullptr ? *actions : default_actions(); }

int rpo(int32_t event, void *record, long handle) { return Run(event, record, handle).go(); }

}  // extern "C"
