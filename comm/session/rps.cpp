// The sender's run over one command and its internal command loop.
//
// rps pushes "get_type" and then pops and runs internal commands until one
// of them, "exit", sets the loop end (or the stack runs empty).  Each
// handler does one step and pushes what comes next; the stack is last in
// first out, so a handler that wants A then B pushes B first.  The handlers
// of the OFTP steps live in rpsjob, rpsfile and rpsdata; here are
// "get_type", "status" (the outcome to the command's KT status and
// ERRORCODE), "exit" (the parameter to the termination code) and
// "O_EFPACD".
//
// Invariants:
//   1. The stack is empty and the cached rows dropped when rps returns, so
//      nothing carries over to the next command.
//   2. "status" writes a new KT status only while the row still reads "a.."
//      or "i.."; its ERRORCODE is written whenever a command is current, in
//      one transaction with the status or the end of the command.
//   3. The parameter FORCEDEND raises at most one forced end per process.
#include "comm/session/rps.h"

#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/line/rplchk.h"
#include "comm/oftp/rpobuf.h"
#include "comm/session/rps_int.h"
#include "comm/session/rpscache.h"
#include "comm/session/rpscmd.h"
#include "comm/session/rpsdata.h"
#include "comm/session/rpsfile.h"
#include "comm/session/rpsjob.h"
#include "comm/session/rpso.h"
#include "core/base/cmdvalue.h"
#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/msgcat.h"
#include "core/base/redolog.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/base/userexit2.h"
#include "core/db/txguard.h"
#include "core/monsvc/cmdendreq.h"
#include "core/monsvc/followjob.h"
#include "core/tables/kt.h"
#include "core/tables/lockorder.h"
#include "core/tables/qsqe.h"
#include "core/tables/rpodat.h"
#include "core/tables/sk.h"

namespace zyn::rps {
namespace {

constexpr const char *kWord = "rps";

struct SessionFlags {
  int16_t established = 0;
  int16_t restart = 0;
};
SessionFlags g_session;

struct LoopState {
  int32_t term = RPS_TC_INTERNAL;
  int16_t keep_turn = 1;
  bool loop_end = false;
  int16_t cmdtrace = 0;
  bool forced_end_pending = true;  // one forced end per process
};
LoopState g_loop;
Run g_run;

// The termination code of an exit parameter; false for an unknown one.
bool termination_of(const char *word, int32_t *code) {
  static const struct {
    const char *word;
    int32_t code;
  } kCodes[] = {{"OK", RPS_TC_OK},
                {"NO_CONNECTION", RPS_TC_NO_CONNECTION},
                {"FORCED_END", RPS_TC_FORCED_END},
                {"SIGINT", RPS_TC_SIGINT},
                {"SFNA", RPS_TC_REFUSED},
                {"EFNA", RPS_TC_REFUSED},
                {"SEND_ERROR", RPS_TC_SEND_ERROR},
                {"INVALID_COMMAND", RPS_TC_INVALID_COMMAND},
                {"CLOSEFILE_ERROR", RPS_TC_CLOSEFILE_ERROR},
                {"INTERNAL_ERROR", RPS_TC_INTERNAL}};
  for (const auto &c : kCodes) {
    if (std::strcmp(word, c.word) == 0) {
      *code = c.code;
      return true;
    }
  }
  *code = RPS_TC_INTERNAL;
  return false;
}

// The outcome of a status other than OK: error number, exit word, new status.
struct Outcome {
  int16_t error;
  const char *exit;
  const char *status;
};

// The status words that are not SFNA or EFNA.
bool outcome_of(const char *word, Outcome *out) {
  static const struct {
    const char *word;
    Outcome outcome;
  } kWords[] = {{"FORCED_END", {RPS_ERR_NONE, "FORCED_END", "qn"}},
                {"CONNECT_ERROR", {RPS_ERR_CONNECT, "NO_CONNECTION", "fn"}},
                {"NO_Z_REC", {RPS_ERR_NO_Z_REC, "SEND_ERROR", "qn"}},
                {"SEND_ERROR", {RPS_ERR_SEND, "SEND_ERROR", "qn"}},
                {"OPEN_FAILED", {RPS_ERR_OPEN, "SEND_ERROR", "qn"}},
                {"IO_ERROR", {RPS_ERR_READ, "SEND_ERROR", "qn"}},
                {"NOT_AUTH", {RPS_ERR_READ, "SEND_ERROR", "qn"}},
                {"CLOSEFILE_ERROR", {RPS_ERR_CLOSE, "SEND_ERROR", "qn"}}};
  for (const auto &w : kWords) {
    if (std::strcmp(word, w.word) == 0) {
      *out = w.outcome;
      return true;
    }
  }
  return false;
}

// The reason number of "SFNA x n" or "EFNA n" after its prefix.
int16_t reason_after(const char *text) { return static_cast<int16_t>(std::atoi(text)); }

// Reads field into a text and pushes "exit INTERNAL_ERROR" on failure.
bool read_text(int field, const char *name, const char *var, char *out, size_t size) {
  if (get_text(field, out, size) == 0) return true;
  (void)get_failed(name, var);
  return false;
}

// After a connection error: the next schedule from the retry counter's
// DTCONNnn, the follow-up jobs of the failed send and the user exit.  0 with
// *jobs the result of rpmjobs (1234 when a job was started), or kInternal.
int rps_new_time(int *jobs) {
  const int32_t cn = rpsEcnSend();
  int32_t retries = 0;
  if (get_i32(RPS_XX_CNTRETRY, &retries) != 0) return get_failed("XX_CNTRETRY", "ADDR(cnt_retry)");
  char delay[RPXDT_INTLEN] = "00/00/00 00:01:00";
  for (int32_t n = retries < 1 ? 1 : retries; n >= 1; --n) {
    char name[32], value[RPXDT_INTLEN + 1] = "";
    std::snprintf(name, sizeof name, "DTCONN%02ld", static_cast<long>(n));
    if (rpdprm("get", name, value) == 0 && value[0] != '\0') {
      std::snprintf(delay, sizeof delay, "%s", value);
      break;
    }
  }
  char schedule[RPXDT_DATELEN] = "";
  if (rpxdt(DT_NOW, schedule) != 0 || rpxdt(DT_ADD, schedule, delay) != 0 ||
      rpscch(RPSCCH_UPDATE, RPS_KT_DTSCHEDULE, schedule, 0) != 0)
    return update_failed("KT_DTSCHEDULE", "dt_schedule");
  *jobs = rpmjobs(cn, 0, 0);
  char neighb[RPO_SID_SIZE] = "";
  if (get_text(RPS_XX_SIDNEIGHB, neighb, sizeof neighb) != 0) return get_failed("XX_SIDNEIGHB", "sid_neighb");
  const std::string count = std::to_string(retries);
  if (const int rc = zynuee(1, run().cn_text, neighb, "CONNECT_FAILED", count.c_str()); rc != 0)
    LPDIAG(kWord, "s", 3, "rps_new_time: user exit returned %d", rc);
  return 0;
}

// DTENDSEND of the command's QS or SK row := now.
void set_end_of_send(bool qs, const char *now) {
  const int32_t cn = rpsEcnSend();
  const auto ended = [now](auto &row) { std::snprintf(row.DTENDSEND, sizeof row.DTENDSEND, "%s", now); };
  const int rc = qs ? change_row<QSelem>(cn, getQSelemByCn, updQSDtendsend, ended)
                    : change_row<SKelem>(cn, getSKelemByCn, updSKDtendsend, ended);
  if (rc != 0) LPDIAG(kWord, "m", 1, "dispatch_status: DTENDSEND of %ld not written (%d)", static_cast<long>(cn), rc);
}

// The SK_SENT message of a data file sent, in the log context of its send
// entry.  false after an internal error (pushed).
bool log_sent() {
  char neighb[RPO_SID_SIZE] = "", dest[RPO_SID_SIZE] = "", vdsn[RPO_VDS_SIZE] = "", avail[RPXDT_DATELEN] = "",
       uid[32] = "", sidsender[RPO_SID_SIZE] = "";
  int32_t cnse = 0;
  if (!read_text(RPS_SK_SIDNEIGHB, "SK_SIDNEIGHB", "sid_neighb", neighb, sizeof neighb) ||
      !read_text(RPS_XX_SIDDEST, "XX_SIDDEST", "sid_dest", dest, sizeof dest) ||
      !read_text(RPS_SK_VDSN, "SK_VDSN", "vdsn", vdsn, sizeof vdsn) ||
      !read_text(RPS_SK_DTAVAIL, "SK_DTAVAIL", "dt_avail", avail, sizeof avail) ||
      !read_text(RPS_SE_UIDSENDER, "SE_UIDSENDER", "uid_sender", uid, sizeof uid) ||
      !read_text(RPS_SE_SIDSENDER, "SE_SIDSENDER", "sid_sender", sidsender, sizeof sidsender))
    return false;
  if (get_i32(RPS_SK_CNSE, &cnse) != 0) {
    (void)get_failed("SK_CNSE", "&cn_se");
    return false;
  }
  (void)rpxkontext_set_typ("S");  // the context only labels the message
  (void)rpxkontext_set_id(cnse);
  (void)rpxlog("SENDER", "SK_SENT", 8, run().cn_text, rpsSendJob()->Edsn_send, neighb, dest, vdsn, avail, uid,
               sidsender, 0);  // an event for the operators
  (void)rpxkontext_set_process("C", 1);
  (void)rpxkontext_set_typ("C");
  (void)rpxkontext_set_id(static_cast<int32_t>(::getpid()));
  return true;
}

// The OK branch of "status": the end of sending, whether the command ends
// now, and the redo log.  false after an internal error (pushed).
bool status_ok(const char *now, bool *end_it) {
  const bool qs = std::strcmp(run().type, "QS") == 0;
  set_end_of_send(qs, now);
  if (qs) {
    *end_it = true;
  } else {
    char originator[RPS_ORIGINATOR_SIZE] = "";
    if (!read_text(RPS_XX_ORIGINATOR, "XX_ORIGINATOR", "s_originator", originator, sizeof originator)) return false;
    if (std::strcmp(originator, "ZYN") == 0) *end_it = true;
    char dest[RPO_SID_SIZE] = "", eerp_in[10] = "";
    int32_t cnse = 0;
    if (!read_text(RPS_XX_SIDDEST, "XX_SIDDEST", "sid_dest", dest, sizeof dest)) return false;
    if (get_i32(RPS_SK_CNSE, &cnse) != 0) {
      (void)get_failed("SK_CNSE", "&cn_se");
      return false;
    }
    if (rpodat(RPODAT_EERP_IN, dest, eerp_in, nullptr, nullptr) == 0 && std::strcmp(eerp_in, "NEVER") == 0) {
      *end_it = true;
      (void)rpredolog_finished(cnse, dest, "(file sent, EERP not required)");  // the redo log reports its own failures
    } else {
      char vdsn[RPO_VDS_SIZE] = "", avail[RPXDT_DATELEN] = "", sidsender[RPO_SID_SIZE] = "";
      if (!read_text(RPS_SK_VDSN, "SK_VDSN", "vdsn", vdsn, sizeof vdsn) ||
          !read_text(RPS_SK_DTAVAIL, "SK_DTAVAIL", "dt_avail", avail, sizeof avail) ||
          !read_text(RPS_SE_SIDSENDER, "SE_SIDSENDER", "sid_sender", sidsender, sizeof sidsender))
        return false;
      (void)rpredolog_redo_cmd(cnse, vdsn, sidsender, dest, avail);  // as above
    }
  }
  int16_t xmcreate = 0;
  if (rpdprm("get", "XMCREATE", &xmcreate) != 0) {
    parm_unavailable("dispatch_status", "XMCREATE");
    (void)status_and_internal("SEND_ERROR");
    return false;
  }
  if (xmcreate != 0 && std::strcmp(rpsSendJob()->Es_infotype, "D") == 0) return log_sent();
  return true;
}

int dispatch_get_type() {
  char type[3] = "";
  if (get_text(RPS_KT_CMDTYPE, type, sizeof type) != 0) {
    LPDIAG(kWord, "m", 1, "GET_DBF %s %s", "KT_CMDTYPE", "Ekt_send");
    return exit_internal();
  }
  std::snprintf(run().type, sizeof run().type, "%s", type);
  if (std::strcmp(type, "SK") == 0) return push_or_fail("dispatch_get_type", "send_SK", " ");
  if (std::strcmp(type, "QS") == 0) return push_or_fail("dispatch_get_type", "send_QS", " ");
  return push_or_fail("dispatch_get_type", "exit", "INVALID_COMMAND");
}

int dispatch_status(const char *param) {
  const int32_t cn = rpsEcnSend();
  KTelem kt{};
  const bool may_change =
      getKTelemByCn(cn, &kt) == 0 && (kt.STATUS[0] == 'a' || kt.STATUS[0] == 'i');
  char now[RPXDT_DATELEN] = "";
  if (const int rc = rpxdt(DT_NOW, now); rc != 0) {
    (void)rpxlog("SENDER", "FUNCTION_FAILED", 3, "dispatch_status", "rpxdt(DT_NOW, dt_now)", static_cast<int32_t>(rc), 0);
    return status_and_internal("SEND_ERROR");
  }
  int16_t error = RPS_ERR_NONE;
  const char *status = "pn";
  bool end_it = false;
  if (std::strcmp(param, "OK") == 0) {
    if (!status_ok(now, &end_it)) return kInternal;
  } else {
    LPDIAG(kWord, "s", 3, "dispatch_status %s %d", param, static_cast<int>(cn));
    Outcome o{RPS_ERR_OTHER, "SEND_ERROR", "qn"};
    if (std::strncmp(param, "SFNA", 4) == 0) {
      const char retry = std::strlen(param) > 5 ? param[5] : '\0';
      if (retry != 'Y' && retry != 'N') {
        (void)rpxlog("SENDER", "INVALID_VALUE_S", 3, "dispatch_status", "internal_cmd.s_parms", param, 0);
        return status_and_internal("SEND_ERROR");
      }
      const int16_t reason = reason_after(param + 6);
      o = Outcome{static_cast<int16_t>((retry == 'Y' ? RPS_ERR_SFNA_RETRY : RPS_ERR_SFNA) + reason), "SFNA", "qn"};
    } else if (std::strncmp(param, "EFNA", 4) == 0) {
      o = Outcome{static_cast<int16_t>(RPS_ERR_EFNA + reason_after(param + 4)), "EFNA", "qn"};
    } else if (std::strcmp(param, "SEND_ERROR") == 0 && rplOrderlyStop() != 0) {
      // The server's own stop cut the transfer, not the line or the
      // partner: queued again without an error, as a forced end is.
      (void)outcome_of("FORCED_END", &o);
    } else if (!outcome_of(param, &o)) {
      o = Outcome{RPS_ERR_OTHER, "SEND_ERROR", "qn"};
    }
    if (std::strcmp(param, "CONNECT_ERROR") == 0) {
      int jobs = 0;
      if (rps_new_time(&jobs) != 0) return kInternal;
      char hold[8] = "";
      if (jobs == RPMJOBS_MATCHED && rpdprm("get", "JSERRHOLD", hold) == 0 &&
          (std::toupper(static_cast<unsigned char>(hold[0])) == 'J' ||
           std::toupper(static_cast<unsigned char>(hold[0])) == 'Y'))
        o.status = "hn";
    }
    error = o.error;
    status = o.status;
    if (const int rc = push("exit", o.exit); rc != 0)
      return push_failed("dispatch_status", "rpscmd(PUSH, \"exit\", ps_exit_code)", rc);
  }
  // The error number and the new status (or the end) become one change.
  // The end draws the end notice's number and writes its EC row after the
  // command row: EC is taken first, in the tables' lock order
  // (core/tables/lockorder.h), so that the counter is the last table locked.
  zyn::sql::TxGuard tx;
  if (end_it) zyn::tabfw::take_early({"EC", "KT"});
  if (cn != 0 && rpscch(RPSCCH_UPDATE, RPS_KT_ERRORCODE, &error, 0) != 0) {
    LPDIAG(kWord, "m", 1, "UPDT_DBF %s %s", "KT_ERRORCODE", "ADDR(i_error)");
    return exit_internal();
  }
  if (end_it) {
    const int rc = rpxec(cn, "e", "", "");
    if (rc == RPXEC_PENDING) {
      (void)rpxlog("UTILS", "CMD_ALREADY_ENDED", 1, cn, 0);  // somebody ended it first
    } else if (rc != 0) {
      (void)rpxlog("SENDER", "FUNCTION_FAILED", 3, "dispatch_status", "rpxec", static_cast<int32_t>(rc), 0);
      return exit_internal();
    }
  } else if (may_change) {
    char s[3];
    std::snprintf(s, sizeof s, "%s", status);
    if (rpscch(RPSCCH_UPDATE, RPS_KT_STATUS, s, 0) != 0) {
      LPDIAG(kWord, "m", 1, "UPDT_DBF %s %s", "KT_STATUS", "ks");
      return exit_internal();
    }
  }
  if (const int rc = tx.commit(); rc != 0) {
    LPDIAG(kWord, "m", 1, "dispatch_status: commit failed (%d)", rc);
    return exit_internal();
  }
  return 0;
}

int dispatch_exit(const char *param) {
  int32_t code = RPS_TC_INTERNAL;
  const bool known = termination_of(param, &code);
  g_loop.term = code;
  if (code > RPS_TC_REFUSED) {
    (void)rpso(RPSO_ABORT, nullptr, 0);  // the session ends either way
    g_session.established = 0;
  }
  g_loop.loop_end = true;
  return known ? 0 : kInternal;
}

int dispatch_efpacd() {
  g_loop.keep_turn = 0;
  return 0;
}

void clear_stack() {
  char n[RPSCMD_NAME_SIZE], p[RPSCMD_PARAMS_SIZE];
  (void)rpscmd(RPSCMD_CLEAR, n, p);  // clearing never fails
}

using Handler = int (*)();

int run_handler(const char *name, const char *params) {
  static const struct {
    const char *name;
    Handler fn;
  } kHandlers[] = {{"get_type", dispatch_get_type}, {"send_SK", rpsssk},  {"send_QS", rpssqs},
                   {"check_auth", rpssca},          {"O_connect", rpsoco}, {"O_start_ds", rpsosd},
                   {"O_data_ds", rpsodd},           {"O_close", rpsocl},   {"O_EERP", rpsoee},
                   {"O_disconn", rpsodi},           {"O_EFPACD", dispatch_efpacd}};
  if (std::strcmp(name, "status") == 0) return dispatch_status(params);
  if (std::strcmp(name, "exit") == 0) return dispatch_exit(params);
  for (const auto &h : kHandlers)
    if (std::strcmp(name, h.name) == 0) return h.fn();
  (void)rpxlog("SENDER", "INVALID_COMMAND", 2, "interpret_next_command", name, 0);
  return push_or_fail("interpret_next_command", "exit", "INTERNAL_ERROR");
}

int interpret_next_command() {
  int16_t forced = 0;
  if (g_loop.forced_end_pending && rpdprm("get", "FORCEDEND", &forced) == 0 && forced != 0) {
    g_loop.forced_end_pending = false;
    if (const int rc = push("status", "FORCED_END"); rc != 0)
      return push_failed("interpret_next_command", "rpscmd(PUSH, \"status\", \"FORCED_END\")", rc);
  }
  char name[RPSCMD_NAME_SIZE] = "", params[RPSCMD_PARAMS_SIZE] = "";
  if (rpscmd(RPSCMD_POP, name, params) == RPSCMD_EMPTY) {
    g_loop.loop_end = true;
    return 0;
  }
  if (g_loop.cmdtrace != 0) (void)rpscmd_trace(name, params);  // the trace is optional
  (void)run_handler(name, params);  // every outcome is on the stack or in the loop state
  return 0;
}

}  // namespace

Run &run() { return g_run; }

int push(const char *name, const char *params) {
  std::string n = name, p = params;
  return rpscmd(RPSCMD_PUSH, n.data(), p.data());
}

int push_failed(const char *word, const char *call, int rc) {
  (void)rpxlog("SENDER", "FUNCTION_FAILED", 3, word, call, static_cast<int32_t>(rc), 0);
  return status_and_internal("SEND_ERROR");
}

int push_or_fail(const char *word, const char *name, const char *params, const char *call) {
  const int rc = push(name, params);
  if (rc == 0) return 0;
  if (call != nullptr) return push_failed(word, call, rc);
  const std::string text = std::string("rpscmd(PUSH, \"") + name + "\", \"" + params + "\")";
  return push_failed(word, text.c_str(), rc);
}

int status_and_internal(const char *status) {
  (void)push("status", status);  // an error path: nothing better is left to do
  (void)push("exit", "INTERNAL_ERROR");
  return kInternal;
}

int exit_internal() {
  (void)push("exit", "INTERNAL_ERROR");  // an error path: nothing better is left to do
  return kInternal;
}

int get_failed(const char *field, const char *var) {
  LPDIAG("rps", "m", 1, "GET_DBF %s %s", field, var);
  return exit_internal();
}

int update_failed(const char *field, const char *var) {
  LPDIAG("rps", "m", 1, "UPDT_DBF %s %s", field, var);
  return exit_internal();
}

int get_text(int field, char *out, size_t size) {
  char buf[512] = "";
  const int rc = rpscch(RPSCCH_GET, field, buf, 0);
  if (rc != 0) return rc;
  std::snprintf(out, size, "%s", buf);
  return 0;
}

int get_i32(int field, int32_t *out) { return rpscch(RPSCCH_GET, field, out, sizeof *out); }
int get_i64(int field, int64_t *out) { return rpscch(RPSCCH_GET, field, out, sizeof *out); }

int invalid_value(const char *word, const char *name, const char *value) {
  (void)rpxlog("SENDER", "INVALID_VALUE_S", 3, word, name, value, 0);
  return status_and_internal("SEND_ERROR");
}

void parm_unavailable(const char *word, const char *parm) {
  const std::string text = std::string(word) + ": " + parm;
  (void)rpxlog("SENDER", "PARM_UNAVAILABLE", 1, text.c_str(), 0);
}

void rps_reset_for_test() {
  g_session = SessionFlags{};
  g_loop = LoopState{};
  g_run = Run{};
  *rpsSendJob() = RPS_SENDJOB{};
  set_accepted_restart_for_test(0);
}

}  // namespace zyn::rps

using namespace zyn::rps;

extern "C" {

int rps(int16_t *keep_turn, int32_t cn) {
  if (cn < 1) return RPS_RC_BAD_CN;
  rpsSetEcnSend(cn);
  rpo_session()->send_cn = cn;
  Run &r = run();
  r = Run{};
  if (const int rc = rpxcns(r.cn_text, &cn); rc != 0) {
    (void)rpxlog("SENDER", "CONVERSION_FAILED", 3, "rps", "rpxcns", static_cast<int32_t>(rc), 0);
    return RPS_TC_INTERNAL;
  }
  int16_t cmdtrace = 0;
  if (rpdprm("get", "CMDTRACE", &cmdtrace) != 0) {
    parm_unavailable("rps", "cmdtrace");
    return RPS_TC_INTERNAL;
  }
  g_loop.cmdtrace = cmdtrace;
  (void)rpscch(RPSCCH_NEW, 0, nullptr, 0);  // only fails without a current command, set above
  g_loop.keep_turn = 1;
  if (const int rc = push("get_type", " "); rc != 0) {
    (void)push_failed("rps", "rpscmd(PUSH, \"get_type\", \" \")", rc);
    clear_stack();
    return RPS_TC_INTERNAL;
  }
  g_loop.term = RPS_TC_INTERNAL;
  g_loop.loop_end = false;
  while (!g_loop.loop_end) (void)interpret_next_command();  // outcomes go through the stack
  clear_stack();
  (void)rpscch(RPSCCH_END, 0, nullptr, 0);
  if (keep_turn != nullptr) *keep_turn = g_loop.keep_turn;
  return g_loop.term;
}

void rpsSetSessionEstablished(int16_t established) { g_session.established = established; }
int16_t rpsSessionEstablished(void) { return g_session.established; }
void rpsSetNegotiatedRestart(int16_t restart) { g_session.restart = restart == 'Y' || restart == 1 ? 1 : 0; }
int16_t rpsNegotiatedRestart(void) { return g_session.restart; }

}  // extern "C"
