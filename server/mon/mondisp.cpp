// The dispatch of the monitor's internal commands.
//
// Every unit of work reaches its handler through the internal command stack:
// a claimed command row becomes "execute", which pushes the handler command
// of its command type, which runs the handler.  The table below is the one
// place that maps a name to its handler; names compare exactly (case
// matters).  Rows of handlers that other modules will provide carry a null
// handler and the name of what will run them; a command that reaches such a
// row is held with MON_ERR_NO_HANDLER and an error record, so nothing stays
// claimed for good.
// Invariants:
//   1. A handler of a command (parameter text = command number) that fails
//      and leaves its command in the claimed state "a" without a follow-up
//      for it on the stack gets the command held with the failure's code.
//   2. An unknown name ends the loop with 93; the stack keeps the rest.
#include "server/mon/mondisp.h"

#include <cstring>
#include <string>

#include "core/base/cmdvalue.h"
#include "core/base/lpdiag.h"
#include "core/base/msgcat.h"
#include "core/base/rpdprm.h"
#include "core/monsvc/cmdend.h"
#include "core/monsvc/cmdstack.h"
#include "core/monsvc/dbclean.h"
#include "core/monsvc/endcmd.h"
#include "core/monsvc/monlog.h"
#include "core/monsvc/notify.h"
#include "core/monsvc/opconfig.h"
#include "core/monsvc/opexec.h"
#include "core/monsvc/opproc.h"
#include "core/monsvc/xmtctl.h"
#include "core/tables/errrec.h"
#include "core/db/txguard.h"
#include "core/tables/fieldcache.h"
#include "core/tables/identity.h"
#include "core/tables/kt.h"
#include "platform/proc/shell.h"
#include "server/mon/mondeliver.h"
#include "server/mon/monprep.h"
#include "server/mon/monrecv.h"
#include "server/mon/monretry.h"
#include "server/mon/monsend.h"
#include "server/mon/monsleep.h"
#include "server/mon/monstate.h"

namespace {

constexpr const char* kWord = "rpm";
constexpr int16_t kPrHigh = 1;

int16_t g_priority = kPrHigh;  // of the entry being dispatched

int start_xmt(const char*) { return rpmxmt(XMT_START); }

// "system": the text runs as a command line; its result is not looked at.
int run_system(const char* params) {
  int32_t limit = 0;
  if (rpdprm("get", "SYSCMDTIMEOUT", &limit) != 0 || limit <= 0) limit = RPM_SYSCMD_LIMIT;
  int code = 0;
  bool late = false;
  const int rc = zyn::proc::run_shell(params != nullptr ? params : "", limit, &code, &late);
  LPDIAG(kWord, "m", 2, "system [%s]: rc %d, exit %d%s", params != nullptr ? params : "", rc, code,
         late ? ", time limit" : "");
  return 0;
}

int do_nothing(const char*) { return 0; }

int run_ie2iz(const char* params) { return rpmrcv("ie2iz", params); }
int run_execqe(const char* params) { return rpmrcv("execqe", params); }

// The table.  Null handlers: the receive and send roads' handlers, named by
// the function that runs them.
const MON_DISPATCH kTable[] = {
    {"send", rpmsat, "rpmsat", 1},
    {"setparm", rpmdsp, "rpmdsp", 0},
    {"listparm", rpm_listparm, "rpm_listparm", 0},
    {"execute", dispatch_execute, "dispatch_execute", 1},
    {"no_auth", dispatch_no_auth, "dispatch_no_auth", 1},
    {"end_cmd", rpmeci, "rpmeci", 1},
    {"errorSK", rpmser, "rpmser", 1},
    {"execBB", rpmbb, "rpmbb", 1},
    {"execEC", rpmec, "rpmec", 1},
    {"execIZ", rpmiz, "rpmiz", 1},
    {"execOK", rpmok, "rpmok", 1},
    {"execQE", run_execqe, "rpmrcv execqe", 1},
    {"execQS", rpmsnd_execsk, "rpmsnd execsk", 1},
    {"execSK", rpmsnd_execsk, "rpmsnd execsk", 1},
    {"exit", run_exit_command, "run_exit_command", 0},
    {"IEtoIZ", run_ie2iz, "rpmrcv ie2iz", 1},
    {"printLM", rpmlm, "rpmlm", 1},
    {"send2lid", rpmsnd_send_local, "rpmsnd send_local", 1},
    {"SEtoSK", rpmsnd_se2sk, "rpmsnd se2sk", 1},
    {"start_xmt", start_xmt, "rpmxmt 2", 0},
    {"system", run_system, "system", 0},
    {"cleanup_db", rpmdbc, "rpmdbc", 0},
    {"continue", do_nothing, "continue", 0},
    {"startcns", rpm_startcns, "rpm_startcns", 0},
    {"stopcns", rpm_stopcns, "rpm_stopcns", 0},
};

// Command type -> handler command of dispatch_execute.
struct TypeRow {
  const char* type;
  const char* command;
};
const TypeRow kTypes[] = {
    {"BB", "execBB"}, {"EC", "execEC"}, {"IE", "IEtoIZ"}, {"IZ", "execIZ"}, {"LM", "printLM"},
    {"QE", "execQE"}, {"QS", "execQS"}, {"OK", "execOK"}, {"SE", "SEtoSK"}, {"SK", "execSK"},
};

int func_failed(const char* func, const char* call, int rc) {
  (void)rpmlog("FUNCTION_FAILED", 3, func, call, rc, 0);  // reported; the caller returns its code
  return 99;
}

// True when the top entry of the stack is a follow-up for the same command
// (its parameter text is the command number).
bool follow_up_queued(const char* cn_text) {
  char name[RPXCMD_NAME_SIZE] = "";
  char params[RPXCMD_PARAMS_SIZE] = "";
  int16_t prio = 0;
  const int rc = rpmcmd(READ, name, &prio, params);
  if (rc != 0 && rc != LPSTR_LAST) return false;
  return std::strcmp(params, cn_text) == 0;
}

// Runs one row; applies invariant 1.
int run_row(const MON_DISPATCH& row, const char* params) {
  int32_t cn = 0;
  const bool by_cn = row.by_command != 0 && rpxscn(&cn, params) == 0 && cn > 0;
  if (row.handler == nullptr) {
    LPDIAG(kWord, "m", 1, "dispatch_internal_command: no handler yet for %s (%s), params [%s]", row.name, row.owner,
           params);
    (void)rpmlog("INVALID_COMMAND", 2, "dispatch_internal_command", row.name, 0);
    if (by_cn) (void)mon_hold_command(cn, MON_ERR_NO_HANDLER, row.owner);  // traced inside
    return 0;
  }
  const int rc = row.handler(params);
  if (rc != 0 && by_cn && !follow_up_queued(params)) {
    const int16_t code = rc > 0 && rc <= 32767 ? static_cast<int16_t>(rc) : 99;
    (void)mon_hold_command(cn, code, row.owner);  // only while still claimed
  }
  return rc;
}

}  // namespace

const MON_DISPATCH* mon_dispatch_table(size_t* rows) {
  if (rows != nullptr) *rows = sizeof kTable / sizeof kTable[0];
  return kTable;
}

const MON_DISPATCH* mon_dispatch_find(const char* name) {
  if (name == nullptr) return nullptr;
  for (const MON_DISPATCH& row : kTable) {
    if (std::strcmp(row.name, name) == 0) return &row;
  }
  return nullptr;
}

int16_t mon_current_priority(void) { return g_priority; }

int mon_requeue_claimed(int32_t cn, int others_only) {
  zyn::sql::TxGuard tx;
  KTelem kt{};
  if (const int rc = getKTelemByCn(cn, &kt); rc != 0) return rc;
  if (kt.STATUS[0] != 'a' || (others_only != 0 && kt.ZYNID == zynid_get())) return 4;
  const int32_t claimer = kt.ZYNID;
  kt.STATUS[0] = 'q';
  if (const int rc = updKTStatus(&kt); rc != 0) return rc;
  if (const int rc = tx.commit(); rc != 0) return rc;
  LPDIAG(kWord, "m", 1, "command %d claimed by process %d queued again (%s)", static_cast<int>(cn),
         static_cast<int>(claimer), kt.STATUS);
  return 0;
}

int mon_push(const char* name, int16_t priority, const char* params) {
  char n[RPXCMD_NAME_SIZE] = "";
  std::strncpy(n, name != nullptr ? name : "", RPXCMD_NAME_MAX);
  char p[RPXCMD_PARAMS_SIZE] = "";
  std::strncpy(p, params != nullptr ? params : "", RPMCMD_PARAMS_MAX);
  int16_t prio = priority;
  return rpmcmd(PUSH, n, &prio, p);
}

int mon_hold_command(int32_t cn, int16_t code, const char* what) {
  char status[3] = "";
  if (const int rc = rpdch(DBCGET, cn, RPDCH_STATUS, status); rc != 0) {
    LPDIAG(kWord, "m", 1, "hold of %d: status unreadable (%d)", static_cast<int>(cn), rc);
    return rc;
  }
  if (status[0] != 'a') return 0;  // the handler moved it on
  char held[3] = {'h', status[1] != '\0' ? status[1] : 'n', '\0'};
  int16_t errorcode = code;
  if (const int rc = rpdch(DBCUPDT, cn, RPDCH_ERRORCODE, &errorcode); rc != 0) {
    LPDIAG(kWord, "m", 1, "hold of %d: ERRORCODE not written (%d)", static_cast<int>(cn), rc);
    return rc;
  }
  if (const int rc = rpdch(DBCUPDT, cn, RPDCH_STATUS, held); rc != 0) {
    LPDIAG(kWord, "m", 1, "hold of %d: STATUS not written (%d)", static_cast<int>(cn), rc);
    return rc;
  }
  char cn_text[12] = "";
  (void)rpxcns(cn_text, &cn);  // a positive number always converts
  (void)rpdcch(DBCSET, cn_text, "STATUS", held, sizeof held);  // the cached copy follows the row
  (void)rperrSetCommandErrorEx(cn, code, 0, "MONITOR", "FUNCTION_FAILED", 3, "dispatch_internal_command",
                               what != nullptr ? what : "", static_cast<int>(code), 0);  // the record explains the hold
  LPDIAG(kWord, "m", 1, "command %d held with %d (%s)", static_cast<int>(cn), static_cast<int>(code),
         what != nullptr ? what : "");
  return 0;
}

int dispatch_internal_command(void) {
  if (rpxsmn(MON_NOSLEEP) == MON_STOPPED) return MON_STOPPED;  // the command stays on the stack
  char name[RPXCMD_NAME_SIZE] = "";
  char params[RPXCMD_PARAMS_SIZE] = "";
  int16_t prio = kPrHigh;
  const int rc = rpmcmd(POP, name, &prio, params);
  if (rc == LPSTR_EMPTY) return 0;
  if (rc != 0 && rc != LPSTR_LAST && rc != RPMCMD_BAD_ENTRY) return 0;  // reported by rpmcmd
  g_priority = rc == RPMCMD_BAD_ENTRY ? kPrHigh : prio;
  const MON_DISPATCH* row = mon_dispatch_find(name);
  if (row == nullptr) {
    (void)rpmlog("INVALID_COMMAND", 2, "dispatch_internal_command", name, 0);
    (void)leave_command_loop(MON_EXIT_BAD_COMMAND);
    return 0;
  }
  LPDIAG(kWord, "m", 3, "dispatch %s [%s] prio %d", name, params, static_cast<int>(g_priority));
  const int result = run_row(*row, params);
  if (std::strcmp(row->name, "exit") == 0) return result;
  return 0;
}

int dispatch_execute(const char* params) {
  int32_t cn = 0;
  if (params == nullptr || rpxscn(&cn, params) != 0 || cn <= 0)
    return func_failed("dispatch_execute", "rpxscn(&cn, s_parms)", 99);
  char type[3] = "";
  if (const int rc = rpdch(DBCGET, cn, KT_CMDTYPE, type); rc != 0)
    return func_failed("dispatch_execute", "rpdch(DBCGET, cn, KT_CMDTYPE, s_cmdtype)", rc);
  for (const TypeRow& t : kTypes) {
    if (std::strcmp(t.type, type) != 0) continue;
    if (const int rc = mon_push(t.command, g_priority, params); rc != 0)
      return func_failed("dispatch_execute", "rpmcmd(PUSH, name, ADDR(internal_cmd.priority), s_parms)", rc);
    return 0;
  }
  LPDIAG(kWord, "m", 1, "dispatch_execute: command %d has type [%s]", static_cast<int>(cn), type);
  (void)mon_hold_command(cn, MON_ERR_NO_HANDLER, "dispatch_execute");  // never left claimed
  return 0;
}

int dispatch_no_auth(const char* params) {
  int32_t cn = 0;
  if (params == nullptr || rpxscn(&cn, params) != 0)
    return func_failed("dispatch_no_auth", "rpxscn(&cn, s_parms)", 99);
  if (const int rc = rpmecp(cn, "e", " ", " "); rc != 0)
    return func_failed("dispatch_no_auth", "rpmecp(cn, \"e\", S_BLANK, S_BLANK)", rc);
  int16_t code = 999;
  (void)rpdch(DBCUPDT, cn, RPDCH_ERRORCODE, &code);  // the end goes on either way
  (void)rpdcch(DBCSET, params, "ERRORCODE", &code, sizeof code);
  char originator[DBC_ORIGINATOR_SIZE] = "";
  if (rpdcch(DBCGET, params, DBC_ORIGINATOR, originator, sizeof originator) != 0) std::strcpy(originator, "????");
  char type[3] = "";
  if (rpdch(DBCGET, cn, KT_CMDTYPE, type) != 0) std::strcpy(type, "??");
  (void)rpmlog("NOT_AUTH", 3, originator, type, params, 0);
  return 0;
}

int run_exit_command(const char* params) {
  const std::string text = params != nullptr ? params : "";
  (void)rpxkontext_set_typ("O");
  if (text == "OK") return leave_command_loop(MON_EXIT_OK);
  if (text == "FORCED END") return leave_command_loop(MON_EXIT_FORCED);
  if (text == "INTERNAL_ERROR") return leave_command_loop(MON_EXIT_INTERNAL);
  (void)rpmlog("INVALID_EXIT_CODE", 1, text.c_str(), 0);
  (void)leave_command_loop(MON_EXIT_BAD_EXIT);
  return 99;
}
