// Operator commands holdcmd, freecmd and delcmd.
//
// holdcmd and freecmd act first on the command (keyword CN), then on the
// station (keyword SID).  A command's CMDTYPE, STATUS and HELDBY are read
// through the command field cache after its entry was dropped, so that the
// decision is taken on the row as it is now.  Holding a command in
// transmission ends the communication process that owns it (after the
// identity check: the running-instance row's process must be this host's
// communication program) and waits for its running-instance row to go.
// A station is suspended through FLAGSUSPND of all its NK rows; the
// monitor's suspended-station cache and the transmitter follow.
//
// Uses: the value conversions, the command field cache, the date service,
// the SQL entry point, the tables KT, NK and RI, the environment (program
// path, reason file), the process control of the platform, and the monitor
// services rpmst, rpmxmt and rpmecp.
#include "core/monsvc/ophold.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/cmdvalue.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/base/waiting.h"
#include "core/tables/fieldcache.h"
#include "core/db/rpdsql.h"
#include "core/monsvc/opint.h"
#include "core/tables/identity.h"
#include "core/tables/kt.h"
#include "core/tables/ri.h"
#include "core/tables/station.h"
#include "platform/proc/proc.h"
#include "util/kox_dattim.h"
#include "util/kox_fileio.h"

namespace {

constexpr const char *kWord = "ZYNMON";

// The command of keyword CN: its number and canonical text.
struct Cn {
  int32_t number = 0;
  char text[12] = "";
};

bool convert_cn(const char *given, Cn *cn) {
  if (given == nullptr || rpxcnv(S_TO_CN, &cn->number, given) != CNV_OK) return false;
  return rpxcnv(CN_TO_S, cn->text, &cn->number) == CNV_OK;
}

// A field of the command as the database holds it now.
int read_field(const Cn &cn, const char *field, char *out, int size) {
  out[0] = '\0';
  (void)rpdcch(DBCDEL, cn.text, nullptr, nullptr, 0);  // always 0
  const int rc = rpdcch(DBCGET, cn.text, field, out, size);
  out[size - 1] = '\0';
  return rc;
}

// FLAGSUSPND of the station's first NK row: 0 with *flag, else the read's
// code (24200000 when the station has no NK row).
int read_suspend_flag(const char *sid, int16_t *flag) {
  *flag = 0;
  const int rc =
      zyn::sql::exec("DECLARE GETNKFLG CURSOR FOR SELECT FLAGSUSPND FROM NK WHERE SID = ?", zyn::sql::in(sid),
                   zyn::sql::out(*flag));
  (void)zyn::sql::exec("CLOSE GETNKFLG");  // a one-row read
  return rc;
}

int32_t int_parm(const char *name, int32_t fallback) {
  int32_t v = 0;
  return rpdprm("get", name, &v) == 0 ? v : fallback;
}

// Whether pid is this host's communication program: the process behind
// the id runs the program DSN_PGM names for "zyncom".
bool is_communication_program(zyn::proc::Process &process, pid_t pid) {
  char program[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "DSN_PGM", program, "zyncom") != 0) return false;
  if (process.open(pid) != zyn::proc::kProcOk) return false;
  std::string exe;
  if (process.exe(&exe) != zyn::proc::kProcOk) return false;
  const std::string want = zyn::proc::real_path(program);
  return !want.empty() && zyn::proc::real_path(exe) == want;
}

// Ends the communication process of a command in transmission and waits
// for its running-instance row to go.  False when the KT or RI row cannot
// be read.
bool end_transmission(int32_t cn) {
  KTelem kt{};
  if (getKTelemByCn(cn, &kt) != 0) return false;
  RIelem ri{};
  if (getRIelemByZynid(kt.ZYNID, &ri) != 0) return false;
  const int32_t delay = std::max<int32_t>(int_parm("SYNCDL", 1000), 0);
  const int32_t checks = int_parm("SYNCTO", 120);
  zyn::proc::Process process;
  const bool here = strcasecmp(ri.MNAME, zynid_nodename()) == 0;
  if (here && is_communication_program(process, static_cast<pid_t>(ri.PID))) {
    // SIGTERM lets it remove its own rows; SIGKILL after the same wait.
    const int64_t grace = static_cast<int64_t>(delay) * std::max<int32_t>(checks, 1);
    const int rc = process.terminate(static_cast<int>(std::min<int64_t>(grace, 10000)));
    if (rc != zyn::proc::kProcOk) LPDIAG(kWord, "o", 1, "holdcmd: process %d could not be ended", ri.PID);
  } else {
    LPDIAG(kWord, "o", 1, "holdcmd: process %d of zynid %d is not this host's communication program, not ended",
           ri.PID, ri.ZYNID);
  }
  for (int32_t i = 0; i < checks; ++i) {
    RIelem now{};
    if (getRIelemByZynid(ri.ZYNID, &now) != 0) return true;
    lpwait_ms(static_cast<short>(std::min<int32_t>(delay, 32767)));
  }
  LPDIAG(kWord, "o", 1, "hold intrans failed");
  return true;
}

// Sets STATUS, who and when of a hold or a release.
int update_hold(const Cn &cn, const char *status, const char *now) {
  int32_t t = 0;
  const int rc = dattim2long(now, &t);
  if (rc != 0) return rc;
  return zyn::sql::exec("UPDATE KT SET STATUS = ?, HELDBY = ?, XIDHELD = ?, DTHOLD = ? WHERE CN = ?",
                      zyn::sql::in(status, "O", zyn::mo::origin(), t, cn.number));
}

int update_free(const Cn &cn, const char *status, const char *now) {
  int32_t t = 0;
  const int rc = dattim2long(now, &t);
  if (rc != 0) return rc;
  return zyn::sql::exec(
      "UPDATE KT SET STATUS = ?, DTSCHEDULE = ?, FREEDBY = ?, XIDFREED = ?, DTFREE = ? WHERE CN = ?",
      zyn::sql::in(status, t, "O", zyn::mo::origin(), t, cn.number));
}

// The command of keyword CN with its CMDTYPE and STATUS as the database
// holds them now.
struct Command {
  Cn cn;
  char type[3] = "";
  char status[3] = "";
};

// False (the reason logged) when the command or a field cannot be had.
bool read_command(const char *given, Command *c) {
  using zyn::mo::log;
  const char *org = zyn::mo::origin();
  if (!convert_cn(given, &c->cn)) {
    (void)log("OK_INVALID_CN", given);
    return false;
  }
  int r = read_field(c->cn, "CMDTYPE", c->type, sizeof c->type);
  if (r != 0) {
    (void)log("OK_CN_NOT_FOUND", org, "", given, static_cast<int32_t>(r));
    return false;
  }
  r = read_field(c->cn, "STATUS", c->status, sizeof c->status);
  if (r != 0) {
    (void)log("OK_DB_FAILED", org, "", given, static_cast<int32_t>(r));
    return false;
  }
  return true;
}

// HELDBY of the command; false (OK_DB_FAILED logged) when it cannot be read.
bool read_heldby(const Cn &cn, const char *given, char (&heldby)[2]) {
  const int r = read_field(cn, "HELDBY", heldby, sizeof heldby);
  if (r == 0) return true;
  (void)zyn::mo::log("OK_DB_FAILED", zyn::mo::origin(), "", given, static_cast<int32_t>(r));
  return false;
}

// Stamps the command with status through update after its cached entry is
// dropped, and logs ok_text (or OK_DB_FAILED).  False, *rc set, when the time
// of day cannot be had.
bool change_status(const char *handler, const Cn &cn, const char *type, const char *given,
                   int (*update)(const Cn &, const char *, const char *), const char *status,
                   const char *ok_text, int32_t *rc) {
  using zyn::mo::log;
  const char *org = zyn::mo::origin();
  char now[RPXDT_DATELEN] = "";
  int r = rpxdt(DT_NOW, now);
  if (r != 0) {
    *rc = zyn::mo::failed(handler, "rpxdt(DT_NOW, dt_now)", r);
    return false;
  }
  (void)rpdcch(DBCDEL, cn.text, nullptr, nullptr, 0);  // always 0
  r = update(cn, status, now);
  if (r == 0)
    (void)log(ok_text, org, type, given);
  else
    (void)log("OK_DB_FAILED", org, type, given, static_cast<int32_t>(r));
  return true;
}

// Command part of holdcmd: false when the handler ends (OK_CMD_DONE
// logged), *rc its result.
bool hold_command(const char *given, int32_t *rc) {
  using zyn::mo::log;
  const char *org = zyn::mo::origin();
  *rc = 0;
  Command c;
  if (!read_command(given, &c)) {
    zyn::mo::done("holdcmd");
    return false;
  }
  const Cn &cn = c.cn;
  const char *type = c.type;
  const char *status = c.status;
  const char state = status[0];
  if (state == 'h') {
    char heldby[2] = "";
    if (!read_heldby(cn, given, heldby)) {
      zyn::mo::done("holdcmd");
      return false;
    }
    if (heldby[0] != 'S') {
      (void)log("OK_CN_ALREADY_HELD", org, type, given);
      zyn::mo::done("holdcmd");
      return false;
    }
  } else if (state == '\0' || std::strchr("qafsi", state) == nullptr) {
    (void)log("OK_CN_NOT_QUEUED", org, type, given, status);
    zyn::mo::done("holdcmd");
    return false;
  }
  if (state == 'i' && !end_transmission(cn.number)) {
    (void)log("OK_CN_NOT_QUEUED", org, type, given, status);
    zyn::mo::done("holdcmd");
    return false;
  }
  const char held[3] = {'h', status[1], '\0'};
  return change_status("holdcmd", cn, type, given, update_hold, held, "OK_CN_HELD", rc);
}

// Command part of freecmd: false when the handler ends (without
// OK_CMD_DONE), *rc its result.
bool free_command(const char *given, int32_t *rc) {
  using zyn::mo::log;
  const char *org = zyn::mo::origin();
  *rc = 0;
  Command c;
  if (!read_command(given, &c)) return false;
  const Cn &cn = c.cn;
  const char *type = c.type;
  if (std::strcmp(c.status, "hn") != 0) {
    (void)log("OK_CN_NOT_HELD", org, type, given, c.status);
    return false;
  }
  char heldby[2] = "";
  if (!read_heldby(cn, given, heldby)) return false;
  if (heldby[0] == 'S') {
    (void)log("OK_CN_SERIAL_HOLD", org, type, given);
    return false;
  }
  const bool pending = std::strcmp(type, "RE") == 0 || std::strcmp(type, "JS") == 0;
  return change_status("freecmd", cn, type, given, update_free, pending ? "pn" : "qn", "OK_CN_FREED", rc);
}

// Station part of holdcmd (suspend) and freecmd (resume).  False when the
// handler ends; *rc its result; *done_logged whether OK_CMD_DONE was logged.
bool station_part(const char *sid, bool suspend, int32_t *rc) {
  using zyn::mo::log;
  const char *org = zyn::mo::origin();
  const char *word = suspend ? "holdcmd" : "freecmd";
  *rc = 0;
  int16_t flag = 0;
  if (read_suspend_flag(sid, &flag) != 0) {
    (void)log("OK_SID_NOT_FOUND", org, sid);
    if (suspend) zyn::mo::done(word);
    return false;
  }
  if (suspend && flag != 0) {
    (void)log("OK_SID_IS_SUSPNDED", org, sid);
    zyn::mo::done(word);
    return false;
  }
  if (!suspend && flag == 0) {
    (void)log("OK_SID_NOT_HELD", org, sid);
    return false;
  }
  NKelem nk{};
  std::strncpy(nk.SID, sid, sizeof nk.SID - 1);
  nk.FLAGSUSPND = suspend ? 1 : 0;
  const int r = updNKFlagsuspnd(&nk);
  if (r == 0) {
    (void)log(suspend ? "OK_SID_SUSPND" : "OK_SID_FREED", org, sid);
    int32_t value = suspend ? 1 : 0;
    const int c = zyn::mo::services().st(STUPDT, STFLAGSUSPND, sid, &value);
    if (c != 0) {
      *rc = zyn::mo::failed(word,
                          suspend ? "rpmst(STUPDT, STFLAGSUSPND, p_sid, ADDR(flg_true))"
                                  : "rpmst(STUPDT, STFLAGSUSPND, p_sid, ADDR(flg_false))",
                          c);
      return false;
    }
    zyn::mo::tell_transmitter(XMT_FLUSH_STATIONS);
  } else {
    (void)log(suspend ? "OK_SID_NOT_SUSPND" : "OK_SID_NOT_FREED", org, sid, static_cast<int32_t>(r));
  }
  if (!suspend) {
    const int q = updKTResetScheduled();
    if (q != 0) LPDIAG(kWord, "o", 1, "freecmd: updKTResetScheduled returns %d", q);
  }
  return true;
}

// Writes the reason text of a deletion into the file DSN_DELREASON names.
void write_reason(int32_t cn, const char *reason) {
  LPDIAG(kWord, "o", 1, "delcmd (): got reason '%s'.", reason);
  char pattern[LPENV_VALUE_SIZE] = "";
  const int rc = lpenv(LPENV_GETENV, "DSN_DELREASON", pattern);
  if (rc != 0) {
    LPDIAG(kWord, "o", 1, "delcmd (): lpenv(GETENV, DSN_DELREASON,...) failed, rc = %d.", rc);
    return;
  }
  // The pattern is the built-in one with the directory's '%' doubled.
  char path[LPENV_VALUE_SIZE * 2] = "";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(path, sizeof path, pattern, static_cast<int>(cn));
#pragma GCC diagnostic pop
  FILE *fp = kox_fopen(path, "w");
  if (fp == nullptr) {
    LPDIAG(kWord, "o", 1, "delcmd (): failed to open ReasonFile '%s', errno = %d.", path, errno);
    return;
  }
  (void)lpdsn_chmod(path, "0660");  // the installation's file mode; a failure leaves the umask's
  const size_t n = std::strlen(reason);
  const bool written = n == 0 || kox_fwrite(reason, 1, n, fp) == n;
  if (kox_fclose(fp) != 0 || !written) LPDIAG(kWord, "o", 1, "delcmd (): writing ReasonFile '%s' failed.", path);
}

// The hold (or the release) of the command CN and of the station SID
// given, then the done line of the operator command name.
int32_t hold_or_free(CMDITEMS *items, bool hold, const char *name) {
  int32_t rc = 0;
  const char *cn = zyn::mo::keyword(items, "CN");
  if (cn != nullptr && !(hold ? hold_command(cn, &rc) : free_command(cn, &rc))) return rc;
  const char *sid = zyn::mo::keyword(items, "SID");
  if (sid != nullptr && !station_part(sid, hold, &rc)) return rc;
  zyn::mo::done(name);
  return 0;
}

}  // namespace

namespace zyn::mo {

int32_t holdcmd(CMDITEMS *items, void *) { return hold_or_free(items, true, "holdcmd"); }

int32_t freecmd(CMDITEMS *items, void *) { return hold_or_free(items, false, "freecmd"); }

int32_t delcmd(CMDITEMS *items, void *) {
  const char *given = keyword(items, "CN");
  if (given == nullptr) {
    done("delcmd");
    return 0;
  }
  Cn cn;
  if (!convert_cn(given, &cn)) {
    (void)log("OK_INVALID_CN", given);
    return 0;
  }
  const char *reason = keyword(items, "R");
  if (reason != nullptr) write_reason(cn.number, reason);
  const int rc = services().ecp(cn.number, "d", "O", origin());
  if (rc != 0) return failed("delcmd", "rpmecp(cn_del, \"d\", \"O\", Mcid_ok)", rc);
  done("delcmd");
  return 0;
}

}  // namespace zyn::mo
