// Command-end handling of the monitor (execEC) and what the command ends
// share: the state of the command being ended, the report helpers, the
// removal of temporary files, the partner's end-to-end-response mode and the
// closing rule.
//
// rpmec reads the EC row named by its parameter, marks the command "en" or
// "dn", runs the delete or end work (serialisation chain, per-type work,
// temporary file, counters, statistics), applies the closing rule and
// removes the EC command.  The closing rule decides what stays: with
// CMDDELETE the command goes with all its rows; an incoming file or delivery
// whose partner holds end-to-end responses ("HOLD", "HOLDIMMED") waits in
// "wn"; the end of the end-to-end response (QS) releases both once both
// wait, and reschedules itself until then.
//
// Invariants:
//   1. An EC command is either removed (with its EC row) or left in a
//      visible state: rescheduled five minutes ahead after a failure or
//      while its end-to-end response waits, held ("hn", ERRORCODE 99) for an
//      unknown request letter.  It never stays taken ("an").
//   2. The state Mcn_cmd ... is filled at the start of every run and is
//      valid only during it.
//
// Uses: the command field cache, the value conversions, the date service,
// the parameter service, the log context, the table modules KT, EC, ET, QS,
// OP, the monitor log and the cleanup's deletion (peers.h), and the chain,
// end work and statistics modules of this folder.
#include "core/base/dbcodes.h"
#include "core/db/exec.h"
#include "core/monsvc/cmdend.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/cmdvalue.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/msgcat.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/tables/fieldcache.h"
#include "core/monsvc/cmdend_int.h"
#include "core/monsvc/cmdendreq.h"
#include "core/monsvc/endcmd.h"
#include "core/monsvc/endstats.h"
#include "core/monsvc/endwork.h"
#include "core/monsvc/peers.h"
#include "core/monsvc/serialend.h"
#include "core/tables/et.h"
#include "core/tables/kt.h"
#include "core/tables/okecbb.h"
#include "core/tables/qsqe.h"
#include "core/tables/station.h"
#include "core/tables/tabfw.h"
#include "util/kox_fileio.h"

namespace zyn::monsvc {

int32_t Mcn_cmd = 0;
char Ms_cncmd[12] = "";
char Mkt_cmd[3] = "";
char Mdt_now[20] = "";
char Mrequest[3] = "";
int32_t Mcn_ec = 0;
int16_t Mdelete_at_once = 0;

namespace {

constexpr const char *kWord = "RPMEC";
constexpr const char *kFiveMinutes = "00/00/00 00:05:00";

rpm_partner_param_fn g_partner = nullptr;
bool g_params_loaded = false;

using zyn::tabfw::not_found;

// EERP_OUT of a station from its OP row, an empty column from the parameter.
int default_partner(int code, const char *sid, char *out) {
  if (code != 13 || sid == nullptr || out == nullptr) return 99;
  out[0] = '\0';
  OPelem op{};
  const int rc = getOPelemBySid(sid, &op);
  if (rc == 0 && op.EERP_OUT[0] != '\0') {
    std::memcpy(out, op.EERP_OUT, ::strnlen(op.EERP_OUT, sizeof op.EERP_OUT - 1));
    out[::strnlen(op.EERP_OUT, sizeof op.EERP_OUT - 1)] = '\0';
  } else {
    char value[40] = "";
    if (rpdprm("get", "EERP_OUT", value) == 0) {
      const size_t n = ::strnlen(value, 10);
      std::memcpy(out, value, n);
      out[n] = '\0';
    }
  }
  std::memset(&op, 0, sizeof op);  // the row holds the partner's passwords
  return rc == 0 || not_found(rc) ? 0 : rc;
}

// Reschedules the EC command five minutes ahead ("qn").
void reschedule_ec() {
  KTelem kt{};
  kt.CN = Mcn_ec;
  put(kt.STATUS, "qn");
  put(kt.DTSCHEDULE, Mdt_now);
  if (kt.DTSCHEDULE[0] == '\0' || rpxdt(DT_ADD, kt.DTSCHEDULE, kFiveMinutes) != 0) (void)rpxdt(DT_NOW, kt.DTSCHEDULE);
  const int rc = updKTStatusSch(&kt);
  if (rc != 0) LPDIAG(kWord, "e", 1, "rpmec: EC command %d cannot be rescheduled (%d)", Mcn_ec, rc);
}

// A failed run: the EC command comes back five minutes later.
int failed_run() {
  reschedule_ec();
  return 99;
}

// Removes the EC command and its EC row (step 12).
int remove_ec() {
  LPDIAG(kWord, "e", 3, "rpmec (): delete from KT: cmd %ld.", static_cast<long>(Mcn_ec));
  const int k = delKTelem(Mcn_ec);
  const int e = delECelem(Mcn_ec);
  if ((k != 0 && !not_found(k)) || (e != 0 && !not_found(e))) {
    LPDIAG(kWord, "e", 1, "rpmec: EC command %d not removed (KT %d, EC %d)", Mcn_ec, k, e);
    return failed_run();
  }
  return 0;
}

// Marks command cn with status and DTDONE (empty: now).
int mark(int32_t cn, const char *status, const char *dtdone) {
  KTelem kt{};
  kt.CN = cn;
  put(kt.STATUS, status);
  put(kt.DTDONE, dtdone);
  return updKTStatusDon(&kt);
}

// Step 7 for a send job: its temporary file.
int delete_sk_temp() {
  char dsntemp[255] = "";
  if (cache_get("rpmec", "Ms_cncmd", Ms_cncmd, "DSNTEMP", dsntemp, sizeof dsntemp) != 0) return 99;
  if (dsntemp[0] == '\0') return 0;
  return remove_temp("rpmec", dsntemp, "SK");
}

// Step 7 for a send entry: its statistics record (the mark has counted a
// forwarding one against its incoming file; ec_end_parent deletes the
// incoming file with its last child).
int delete_se_parent() {
  (void)SendDelJobStatistics(Mcn_cmd);  // a statistics failure never stops the end
  return 0;
}

// The QS part of the closing rule once the ET row of its file is known.
int close_qs(bool direct, const char *ec_dtdone, const ETelem &et) {
  const KTelem iz = [&] {
    KTelem k{};
    if (getKTelemByCn(et.CNIZ, &k) != 0) k = KTelem{};
    return k;
  }();
  const KTelem ie = [&] {
    KTelem k{};
    if (getKTelemByCn(et.CNIE, &k) != 0) k = KTelem{};
    return k;
  }();
  if (std::strcmp(iz.STATUS, "wn") != 0 || std::strcmp(ie.STATUS, "wn") != 0) {
    if (!direct) {
      reschedule_ec();
    } else {
      // A direct end has no EC command of its own: an end request makes
      // one, which is rescheduled until the incoming file and the delivery
      // both wait.
      const int rc = rpxec(Mcn_cmd, "e", " ", "");
      if (rc != 0) LPDIAG(kWord, "e", 1, "rpmeci: retry of QS %d requested with %d", Mcn_cmd, rc);
    }
    return kCloseWaiting;
  }
  LPDIAG(kWord, "e", 3, "%s", direct ? "rpmec () RPMSTAT_QS 2." : "rpmec () RPMSTAT_QS 1.");
  (void)rpm_stat_qs(Mcn_cmd, et.CNIE, direct ? "" : Mrequest);  // statistics never stop the end
  if (Mdelete_at_once != 0) {
    char s_ie[12] = "", s_iz[12] = "";
    int32_t cnie = et.CNIE, cniz = et.CNIZ;
    (void)rpxcns(s_ie, &cnie);
    (void)rpxcns(s_iz, &cniz);
    (void)delete_command(Ms_cncmd, "QS");
    (void)delete_command(s_ie, "IE");
    (void)delete_command(s_iz, "IZ");
  } else {
    const char *done = direct ? Mdt_now : ec_dtdone;
    int rc = mark(et.CNIE, "en", done);
    if (rc != 0) LPDIAG(kWord, "e", 1, "rpmec: incoming file %d not marked (%d)", et.CNIE, rc);
    rc = mark(et.CNIZ, "en", done);
    if (rc != 0) LPDIAG(kWord, "e", 1, "rpmec: delivery %d not marked (%d)", et.CNIZ, rc);
  }
  return kCloseDone;
}

}  // namespace

void ensure_params() {
  if (g_params_loaded) return;
  g_params_loaded = true;
  (void)rpdprm_load();  // a failed load leaves the values as they were
}

bool type_in(const char *list, const char *type) {
  return type != nullptr && std::strlen(type) == 2 && std::strstr(list, type) != nullptr;
}

void func_failed(const char *function, const std::string &call, int rc) {
  (void)zyn::mo::peers().log("FUNCTION_FAILED", 3, function, call.c_str(), static_cast<int32_t>(rc), 0);
}

int end_change(zyn::sql::TxGuard &tx, int rc, const char *function, const char *what) {
  if (rc != 0) {
    tx.rollback();
    func_failed(function, what, rc);
    return 99;
  }
  if ((rc = tx.commit()) != 0) {
    func_failed(function, "sqlSetAutocommOn()", rc);
    return 99;
  }
  return 0;
}

int cache_get(const char *function, const char *cnname, const char *cn, const char *field, void *data, int length) {
  const int rc = rpdcch(DBCGET, cn, field, data, length);
  if (rc != 0) {
    std::string lower(field);
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    func_failed(function, std::string("rpdcch(DBCGET, ") + cnname + ", QUOTE(" + field + "), " + lower + ", 0)", rc);
  }
  return rc;
}

int cache_put_int(const char *function, const char *cn, const char *field, int32_t value) {
  const int rc = rpdcch(DBCUPDT, cn, field, &value, 4);
  if (rc != 0) func_failed(function, std::string("rpdcch(DBCUPDT, ") + cn + ", QUOTE(" + field + "), ..., 4)", rc);
  return rc;
}

bool remove_logged(const char *path, const char *type) {
  if (kox_unlink(path) != 0) {
    (void)zyn::mo::peers().log("DSN_DEL_FAILED", 3, path, type, Ms_cncmd, 0);
    return false;
  }
  (void)zyn::mo::peers().log("DSN_DELETED", 3, path, type, Ms_cncmd, 0);
  return true;
}

int remove_temp(const char *function, const char *stored, const char *type) {
  char path[256] = "";
  const int rc = R2ATmpFname(stored, path);
  if (rc != 0) {
    func_failed(function, "R2ATmpFname(dsntemp, szTmpFileName)", rc);
    return 99;
  }
  if (std::getenv("ZYNNOTMPDEL") == nullptr) (void)remove_logged(path, type);
  return 0;
}

void set_end_context() {
  int32_t id = Mcn_cmd;
  const char *letter = nullptr;
  const std::string t(Mkt_cmd);
  if (t == "QS" || t == "IZ") {
    letter = "R";
    if (rpdcch(DBCGET, Ms_cncmd, "CNIE", &id, sizeof id) != 0) id = Mcn_cmd;
  } else if (t == "IE") {
    letter = "R";
  } else if (t == "SK") {
    letter = "S";
    if (rpdcch(DBCGET, Ms_cncmd, "CNSE", &id, sizeof id) != 0) id = Mcn_cmd;
  } else if (t == "SE") {
    letter = "S";
  }
  if (letter == nullptr) return;
  (void)rpxkontext_set_typ(letter);
  (void)rpxkontext_set_id(id);
}

int eerp_out(const char *sid, char *out) {
  out[0] = '\0';
  return (g_partner != nullptr ? g_partner : default_partner)(13, sid, out);
}

bool eerp_held(const char *mode) { return std::strcmp(mode, "HOLD") == 0 || std::strcmp(mode, "HOLDIMMED") == 0; }

int delete_command(const char *s_cn, const char *type) {
  RPMDCM_ITEM item{};
  put(item.CMDTYPE, type);
  int32_t cn = 0;
  KTelem kt{};
  if (rpxscn(&cn, s_cn) == 0 && getKTelemByCn(cn, &kt) == 0) {
    put(item.STATUS, kt.STATUS);
    put(item.DTDONE, kt.DTDONE);
  }
  const int rc = zyn::mo::peers().dcm(s_cn, &item, static_cast<long>(sizeof item));
  if (rc != 0) LPDIAG(kWord, "e", 1, "rpmec: command %s not deleted (%d)", s_cn, rc);
  return rc;
}

int close_command(bool direct, const char *ec_dtdone) {
  const std::string t(Mkt_cmd);
  if (t != "IZ" && t != "IE" && t != "QS") {
    if (Mdelete_at_once != 0) {
      (void)delete_command(Ms_cncmd, Mkt_cmd);
    } else if (direct) {
      LPDIAG(kWord, "e", 3, "rpmeci (): updating KT: cmd %ld, dt_done '%s', status '%s'.", static_cast<long>(Mcn_cmd),
             Mdt_now, "en");
      const int rc = mark(Mcn_cmd, "en", Mdt_now);
      if (rc != 0) LPDIAG(kWord, "e", 1, "rpmeci: command %d not marked again (%d)", Mcn_cmd, rc);
    }
    return kCloseDone;
  }
  char sid[17] = "";
  if (cache_get(direct ? "rpmeci" : "rpmec", "Ms_cncmd", Ms_cncmd, t == "QS" ? "SIDORIG" : "SIDSENDER", sid,
                sizeof sid) != 0)
    return 99;
  char mode[11] = "";
  const int prc = eerp_out(sid, mode);
  if (prc != 0) LPDIAG(kWord, "e", 1, "rpmec: EERP_OUT of %s cannot be read (%d)", sid, prc);
  if (!eerp_held(mode)) {
    if (Mdelete_at_once != 0) (void)delete_command(Ms_cncmd, Mkt_cmd);
    return kCloseDone;
  }
  ETelem et{};
  int rc = 0;
  if (t == "QS") {
    int32_t cnie = 0;
    if (cache_get(direct ? "rpmeci" : "rpmec", "Ms_cncmd", Ms_cncmd, "CNIE", &cnie, sizeof cnie) != 0) return 99;
    rc = getETelemByCnie(cnie, &et);
  } else if (t == "IE") {
    rc = getETelemByCnie(Mcn_cmd, &et);
  } else {
    rc = getETelemByCniz(Mcn_cmd, &et);
  }
  if (rc != 0) {
    func_failed(direct ? "rpmeci" : "rpmec", t == "IZ" ? "getETelemByCniz(Mcn_cmd, &et)" : "getETelemByCnie(cnie, &et)",
                rc);
    return 99;
  }
  if (et.CNSE != 0 || et.CNSK != 0) {  // the file was forwarded
    if (Mdelete_at_once != 0) (void)delete_command(Ms_cncmd, Mkt_cmd);
    return kCloseDone;
  }
  if (t == "QS") return close_qs(direct, ec_dtdone, et);
  rc = mark(Mcn_cmd, "wn", Mdt_now);
  if (rc != 0) {
    LPDIAG(kWord, "e", 1, "rpmec: command %d not put on wait (%d)", Mcn_cmd, rc);
    return 99;
  }
  put(Mrequest, "wn");
  return kCloseDone;
}

}  // namespace zyn::monsvc

using namespace zyn::monsvc;

extern "C" {

void rpm_set_partner_param(rpm_partner_param_fn fn) { g_partner = fn; }

int rpmec(const char *params) {
  zyn::monsvc::OnceScope once(EC_ONCE_NOW);
  ensure_params();
  Mcn_ec = 0;
  Mcn_cmd = 0;
  Ms_cncmd[0] = Mkt_cmd[0] = Mrequest[0] = '\0';
  if (rpxdt(DT_NOW, Mdt_now) != 0) Mdt_now[0] = '\0';

  // 2. The EC row.
  int rc = params != nullptr ? rpxscn(&Mcn_ec, params) : 99;
  if (rc != 0) {
    func_failed("rpmec", "rpxcnv(S_TO_CN, &(cn_ec), params)", rc);
    return 99;
  }
  ECelem ec{};
  rc = getECelemByCn(Mcn_ec, &ec);
  if (rc != 0) {
    if (!not_found(rc)) {
      func_failed("rpmec", "getECelemByCn(cn_ec, &ec)", rc);
      return failed_run();
    }
    // An EC command without its end notice can do nothing: removed.
    char text[80];
    std::snprintf(text, sizeof text, "EC %d without its end notice, removed", static_cast<int>(Mcn_ec));
    (void)zyn::mo::peers().log("REPORT", 1, text, 0);
    return remove_ec();
  }
  Mcn_cmd = ec.CNCMD;
  put(Mrequest, ec.STATUSCN);

  // 3. The EC command's own DTDONE.
  KTelem ktec{};
  char ec_dtdone[20] = "";
  if (getKTelemByCn(Mcn_ec, &ktec) == 0) put(ec_dtdone, ktec.DTDONE);

  // 4. The command's number text, type and now.
  if (rpxcns(Ms_cncmd, &Mcn_cmd) != 0) {
    func_failed("rpmec", "rpxcnv(CN_TO_S, Ms_cncmd, &(Mcn_cmd))", 99);
    return failed_run();
  }
  if (rpdcch(DBCGET, Ms_cncmd, "CMDTYPE", Mkt_cmd, sizeof Mkt_cmd) != 0) Mkt_cmd[0] = '\0';
  if ((rc = rpxdt(DT_NOW, Mdt_now)) != 0) {
    func_failed("rpmec", "rpxdt(DT_NOW, Mdt_now)", rc);
    return failed_run();
  }

  // 5, 6. Log context and the mark.
  set_end_context();
  rc = ec_mark(Mrequest[0] == 'd' ? "dn" : "en", ec_dtdone);
  if (rc != 0 && !not_found(rc)) {  // the command stays "pn": the EC command comes back
    LPDIAG(kWord, "e", 1, "rpmec: command %d not marked (%d)", Mcn_cmd, rc);
    return failed_run();
  }
  if (rc != 0) {
    LPDIAG(kWord, "e", not_found(rc) ? 3 : 1, "rpmec updt KT (%d) Status Don returns %d", Mcn_cmd, rc);
    return remove_ec();
  }
  // A command that had ended before this mark (this end runs again after a
  // stop, or another end came first) has had its once-only effects.
  if (ec_marked_first() == 0) ec_once(EC_ONCE_SKIP);

  const std::string t(Mkt_cmd);
  if (std::strcmp(Mrequest, "d") == 0) {  // 7.
    if ((rc = ec_del()) != 0) {
      func_failed("rpmec", "ec_del()", rc);
      return failed_run();
    }
    if (t == "SK" && delete_sk_temp() != 0) return failed_run();
    if (t == "SE" && delete_se_parent() != 0) return failed_run();
  } else if (std::strcmp(Mrequest, "e") == 0) {  // 8.
    if (t == "SK") (void)SendJobStatistics(0, Mcn_cmd, 1);  // statistics never stop the end
    if ((rc = ec_end()) != 0) {
      LPDIAG(kWord, "e", 1, "rpmec ec_end fails with %d", rc);
      reschedule_ec();  // the EC command stays, but comes back later
      return 0;
    }
  } else {  // 9.
    (void)zyn::mo::peers().log("INVALID_VALUE_S", 3, "rpmec", "EC.STATUSCN", Mrequest, 0);
    KTelem hold{};
    hold.CN = Mcn_ec;
    put(hold.STATUS, "hn");
    hold.ERRORCODE = 99;
    const int hrc = updKTStatusErr(&hold);
    if (hrc != 0) LPDIAG(kWord, "e", 1, "rpmec: EC command %d not held (%d)", Mcn_ec, hrc);
    return 99;
  }

  // The parent of a counted child, once its count is complete.
  if (ec_end_parent() != 0) {
    reschedule_ec();  // the EC command comes back and tries again
    return 0;
  }

  // 10. Closing.
  Mdelete_at_once = rpdprm_values.CMDDELETE;
  rc = close_command(false, ec_dtdone);
  if (rc == kCloseWaiting) return 0;
  if (rc != kCloseDone) return failed_run();

  // 11.
  if (!type_in(":LM:BB:OK:", Mkt_cmd)) (void)zyn::mo::peers().log("CMD_TERMINATED", 3, Mkt_cmd, Mcn_cmd, Mrequest, 0);
  (void)rpdcch(DBCDEL, Ms_cncmd, nullptr, nullptr, 0);
  return remove_ec();  // 12.
}

}  // extern "C"
