// Operator commands for processes: activate, checkconn, start, stop,
// system, infostatus; the handlers of "startcns" and "stopcns".
//
// activate and checkconn start the communication program as a sender or a
// connection check with an argument vector (program, "/A" or "/C" with the
// station, "/E" with the environment file, optionally "/P" and "/N"), so a
// station id or protocol text is only ever one argument.  start and stop
// push internal commands or add stop-mode bits to monitors' running-
// instance rows.  system runs its text through /bin/sh only when the
// privilege recorded with the command allows it, with a time limit
// (parameter SYSCMDTIMEOUT in seconds, RPM_SYSCMD_LIMIT when it is not set),
// and logs the command and its result.
//
// Uses: the tables NK and RI, the stop-mode service, the parameter and
// environment services, the event log, the process control of the platform,
// and the monitor services rpmcmd, rpmxmt, rpmstat_loadcheck and rpmoss.
#include "core/monsvc/opproc.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"
#include "core/monsvc/opint.h"
#include "core/tables/identity.h"
#include "core/tables/ri.h"
#include "core/tables/station.h"
#include "platform/proc/proc.h"
#include "platform/proc/shell.h"

namespace {

constexpr const char *kWord = "ZYNMON";

std::string upper(const char *text) {
  std::string s = text != nullptr ? text : "";
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool equals(const char *a, const char *b) { return a != nullptr && std::strcmp(a, b) == 0; }

// activate and checkconn: one procedure, check names the second.
int32_t start_sender(CMDITEMS *items, bool check) {
  using zyn::mo::log;
  const char *word = check ? "checkconn" : "activate";
  const char *failword = check ? "CHECKCONN" : "activate";
  const char *given = zyn::mo::keyword(items, "SID");
  if (given == nullptr) {
    (void)log("FUNCTION_FAILED", "No SID! ", "ACTIVATE", int32_t{0});
    zyn::mo::done(word);
    return 0;
  }
  const std::string sid = upper(given);
  NKelem head{};
  const int rc = getNKelemListBySid(sid.c_str(), &head);
  if (rc != 0) {
    LPDIAG(kWord, "o", 1, "activate %s %d ", sid.c_str(), rc);
    (void)rpxlog("ODETTE", "CHECK_CONN", 2, sid.c_str(), int32_t{2}, int32_t{0});  // an event only
    (void)freeNKlist(&head);  // nothing chained
    return 0;
  }
  (void)freeNKlist(&head);  // the rows behind the head
  char env[RPDPRM_ZYNENV_MAX + 1] = "";
  int r = rpdprm("get", "ZYNENV", env);
  if (r != 0) return zyn::mo::failed(failword, "rpdprm(GETPRM, \"ZYNENV\", dsn_env)", r);
  char program[LPENV_VALUE_SIZE] = "";
  r = lpenv(LPENV_GETENV, "DSN_PGM", program, "zyncom");
  if (r != 0) return zyn::mo::failed(failword, "lpenv(GETENV, \"DSN_PGM\", dsn_sender, \"zyncom\")", r);
  (void)log("OK_ACTIVATE", sid);
  const char *prot = zyn::mo::keyword(items, "PROT");
  const char *n = zyn::mo::keyword(items, "N");
  std::vector<std::string> args{(check ? "/C" : "/A") + sid, std::string("/E") + env};
  if (prot != nullptr) {
    args.push_back(std::string("/P") + prot);
    args.push_back(std::string("/N") + (n != nullptr ? n : "0"));
  }
  pid_t pid = 0;
  r = zyn::proc::spawn_detached(program, args, &pid);
  if (r != 0) (void)log("FUNCTION_FAILED", "CreateProcess", "", static_cast<int32_t>(r));
  zyn::mo::done(word);
  return 0;
}

// Pushes an internal command with priority OKPRIO.
int push(const char *name, const char *params) {
  int16_t prio = zyn::mo::okprio();
  std::string n = name;
  std::string p = params;
  return rpmcmd(LPSTR_PUSH, n.data(), &prio, p.data());
}

int32_t syscmd_timeout() {
  int32_t limit = 0;
  if (rpdprm("get", "SYSCMDTIMEOUT", &limit) != 0 || limit <= 0) return RPM_SYSCMD_LIMIT;
  return limit;
}

}  // namespace

extern "C" {

int rpm_stop_host(const char *mode, const char *host) {
  int result = 1;
  RIelem head{};
  if (getRIelemList(&head) == 0) {
    for (const RIelem *ri = &head; ri != nullptr; ri = ri->next) {
      if (std::strcmp(ri->PTYPE, "M") != 0) continue;
      if (std::strcmp(host, "*") != 0 && strcasecmp(ri->MNAME, host) != 0) continue;
      const int rc = setStopmode(ri->ZYNID, mode);
      if (rc == 0)
        result = 0;
      else
        LPDIAG(kWord, "o", 1, "rpm_stop_host: setStopmode (%d, %s) returns %d", ri->ZYNID, mode, rc);
    }
  }
  (void)freeRIlist(&head);  // the rows behind the head
  if (strcasecmp(host, zynid_nodename()) == 0) zyn::mo::tell_transmitter(XMT_FLUSH_PARAMS);
  return result;
}

int rpm_startcns(const char *cid) { return rpmoss("start_cns", cid != nullptr ? cid : ""); }
int rpm_stopcns(const char *cid) { return rpmoss("stop_cns", cid != nullptr ? cid : ""); }

}  // extern "C"

namespace zyn::mo {

int32_t activate(CMDITEMS *items, void *) { return start_sender(items, false); }
int32_t checkconn(CMDITEMS *items, void *) { return start_sender(items, true); }

int32_t start(CMDITEMS *items, void *) {
  load_parms_once();
  if (equals(positional(items, 0), "XMT")) {
    const int rc = push("start_xmt", " ");
    if (rc != 0) return failed("start", "rpmcmd(PUSH, \"start_xmt\", ADDR(ZYNP.okprio), S_BLANK)", rc);
  }
  const char *cid = keyword(items, "CID");
  if (cid != nullptr) {
    const int rc = push("startcns", cid);
    if (rc != 0) return failed("start", "rpmcmd(PUSH, \"startcns\", ADDR(ZYNP.okprio), p_value)", rc);
  }
  done("start");
  return 0;
}

int32_t stop(CMDITEMS *items, void *) {
  load_parms_once();
  char node[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "ZYNNODENAME", node) != 0) {
    std::strncpy(node, zynid_hostname(), sizeof node - 1);
    node[sizeof node - 1] = '\0';
  }
  const char *pos = positional(items, 0);
  const char *host_kw = keyword(items, "HOST");
  const std::string target = equals(pos, "ALL") ? "*" : host_kw != nullptr ? host_kw : node;
  bool requested = false;
  int last = 0;
  const char *zyn = keyword(items, "ZYN");
  if (zyn != nullptr) {
    if (equals(zyn, "FORCE")) {
      int16_t flag = 1;
      const int rc = rpdprm("set", "FORCEDEND", &flag);
      if (rc != 0) return failed("stop", "rpdprm(SETPRM, \"FORCEDEND\", ADDR(flg_true))", rc);
    }
    last = rpm_stop_host("4", target.c_str());
    requested = true;
  }
  if (equals(pos, "XMT")) {
    last = rpm_stop_host("2", target.c_str());
    requested = true;
  }
  const char *xmt = keyword(items, "XMT");
  if (xmt != nullptr) {
    if (equals(xmt, "FORCE")) {
      int16_t flag = 1;
      int rc = rpdprm("set", "FORCEDEND", &flag);
      if (rc != 0) return failed("stop", "rpdprm(SETPRM, \"FORCEDEND\", ADDR(flg_true))", rc);
      char mode[] = "s";
      rc = rpdprm("set", "ZYNMODE", mode);
      if (rc != 0) return failed("stop", "rpdprm(SETPRM, \"ZYNMODE\", \"s\")", rc);
    }
    last = rpm_stop_host("2", target.c_str());
    requested = true;
  }
  const char *cid = keyword(items, "CID");
  if (cid != nullptr) {
    last = push("stopcns", cid);
    if (last != 0) return failed("stop", "rpmcmd(PUSH, \"stopcns\", ADDR(ZYNP.okprio), p_value)", last);
    requested = true;
  }
  if (!requested) last = rpm_stop_host("4", target.c_str());
  if (last == 0)
    done("stop");
  else
    (void)log("HOST_NOT_FOUND", target);
  return 0;
}

int32_t syscmd(CMDITEMS *items, void *) {
  const char *cmd = keyword(items, "CMD");
  if (cmd != nullptr) {
    if (!command_privileged()) {
      (void)log("OK_SYSTEM_REFUSED", origin(), cmd);
    } else {
      (void)log("OK_SYSTEM_RUN", origin(), cmd);
      const int32_t limit = syscmd_timeout();
      int code = 0;
      bool late = false;
      const int rc = zyn::proc::run_shell(cmd, limit, &code, &late);
      if (rc != 0)
        (void)log("FUNCTION_FAILED", "system", "system(p_value)", static_cast<int32_t>(rc));
      else if (late)
        (void)log("OK_SYSTEM_TIMEOUT", origin(), cmd, limit);
      else
        (void)log("OK_SYSTEM_RESULT", origin(), cmd, static_cast<int32_t>(code));
    }
  }
  done("system");
  return 0;
}

int32_t infostatus(CMDITEMS *, void *) {
  (void)services().loadcheck();  // the load check reports for itself
  done("infostatus");
  return 0;
}

}  // namespace zyn::mo
