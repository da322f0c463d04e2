// End work per command type, run by ec_end for a send entry, send job,
// incoming file or delivery that has ended: notifications of the user, the
// removal of temporary and received files, the counters by which the last
// child ends its parent (CNTSK/CNTACKN of a send entry, CNTIZANDSE/CNTACKN of
// an incoming file), the accounting and security exits, the end-to-end
// response (QS) of a received file, and the delivery's statistics record.
//
// Invariants:
//   1. A child is counted against its parent in the transaction that marks
//      it ended (ec_mark), once; after the mark, ec_end_parent ends the
//      parent (rpmecp) when the count is complete and the parent has not
//      ended yet, so an end that runs again neither counts twice nor ends
//      the parent twice.  The end work itself may run again after a stop
//      (the end-to-end response and the statistics record are made once).
//   2a. The user's notification, the accounting exit and the follow-up jobs
//      happen once per command: with the mark that ends it (the
//      notification in the mark's transaction, the exits after its commit),
//      or, for an end whose mark comes first, only when that mark ended it
//      (see ec_once).
//   2. The QS row and its KT command are inserted in one transaction
//      bracket: both or neither.
//   3. A file is removed only where the owner's access check allows it
//      (send entries) or the settings allow it (received files).
//
// Uses: the command field cache, the value conversions, the date service,
// the environment and parameter services, the user exits, the log context,
// the SQL entry point, the table modules KT, QS, ET, ST, RE, VD, the monitor
// log and route cache and follow-up jobs (peers.h), the notifications and
// the statistics of this folder.
#include "core/monsvc/endwork.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/base/cmdvalue.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/base/msgcat.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/base/userexit2.h"
#include "core/tables/fieldcache.h"
#include "core/db/rpdsql.h"
#include "core/db/txguard.h"
#include "core/monsvc/cmdend_int.h"
#include "core/monsvc/endcmd.h"
#include "core/monsvc/endrecover.h"
#include "core/monsvc/endstats.h"
#include "core/monsvc/notify.h"
#include "core/monsvc/peers.h"
#include "core/tables/et.h"
#include "core/tables/ie.h"
#include "core/tables/kt.h"
#include "core/tables/lockorder.h"
#include "core/tables/qsqe.h"
#include "core/tables/re.h"
#include "core/tables/se.h"
#include "core/tables/station.h"
#include "core/tables/tabfw.h"
#include "core/tables/vd.h"

using namespace zyn::monsvc;

namespace {

constexpr const char *kWord = "RPMEC";
constexpr const char *kUser = "user: ";

bool is_user(const char *originator) { return std::strncmp(originator, kUser, std::strlen(kUser)) == 0; }

int get(const char *function, const char *field, void *data, int length) {
  return cache_get(function, "Ms_cncmd", Ms_cncmd, field, data, length);
}

ec_step_hook_fn g_step_hook = nullptr;

// The once-only effects of the end being run (see ec_once).
int g_once = EC_ONCE_NOW;
std::vector<std::function<void()>> g_after_mark;  // the exits kept for after the mark
bool g_marked_first = false;

// An exit of the end: run now, kept for after the mark, or left out.
void once(std::function<void()> exit) {
  if (g_once == EC_ONCE_NOW) exit();
  if (g_once == EC_ONCE_HELD) g_after_mark.push_back(std::move(exit));
}

// The accounting exit for the user of cmdtype's command; its failure is
// logged, never stops the end.
void account_exit(const char *cmdtype, const std::string &uid, const std::string &acct, bool have_acct, int64_t bytes) {
  once([=] {
    ACCREC acc{};
    put(acc.UID, uid.c_str());
    acc.ACCT = have_acct ? acct.c_str() : nullptr;
    acc.CNTBYTE = bytes;
    const int rc = zynacc(cmdtype, &acc);
    if (rc != 0) (void)zyn::mo::peers().log("ACC_FAILED", 3, cmdtype, Ms_cncmd, static_cast<int32_t>(rc), 0);
  });
}

// After the commit of a mark: the kept exits, when the mark ended the
// command; then effects are made at once again.
void after_mark(bool first) {
  std::vector<std::function<void()>> exits;
  exits.swap(g_after_mark);
  const bool held = g_once == EC_ONCE_HELD;
  ec_once(EC_ONCE_NOW);
  if (!held || !first) return;
  for (const auto &exit : exits) exit();
}

// The parent that the end of the command being ended counts against: a
// send job that ends counts against its send entry, a delivery that ends
// and a forwarding send entry that ends or is deleted against their
// incoming file.  0 with parent 0 for none; 99 when a field cannot be read.
int counted_parent(const char *status, int32_t &parent, bool &send_entry) {
  parent = 0;
  send_entry = false;
  const std::string t(Mkt_cmd);
  const bool deleted = status[0] == 'd';
  if (t == "SK" && !deleted) {
    send_entry = true;
    return get("ec_mark", "CNSE", &parent, sizeof parent) != 0 ? 99 : 0;
  }
  if ((t == "IZ" && !deleted) || t == "SE") return get("ec_mark", "CNIE", &parent, sizeof parent) != 0 ? 99 : 0;
  return 0;
}

// Adds one to the parent's CNTACKN (inside the caller's transaction).  0,
// or the read's or write's code; a parent that is gone counts nothing.
int add_to_parent(int32_t parent, bool send_entry) {
  int rc = 0;
  if (send_entry) {
    SEelem se{};
    if ((rc = getSEelemByCn(parent, &se)) != 0) return zyn::tabfw::not_found(rc) ? 0 : rc;
    ++se.CNTACKN;
    return updSECntackn(&se);
  }
  IEelem ie{};
  if ((rc = getIEelemByCn(parent, &ie)) != 0) return zyn::tabfw::not_found(rc) ? 0 : rc;
  ++ie.CNTACKN;
  return updIECntackn(&ie);
}

void set_status_dsn(int32_t cn, const char *status) {
  VDelem vd{};
  vd.CN = cn;
  put(vd.STATUSDSN, status);
  const int rc = updVDStatusdsn(&vd);
  if (rc != 0) LPDIAG(kWord, "e", 1, "rpmec: STATUSDSN of %d not written (%d)", cn, rc);
}

void set_context_r(int32_t id) {
  (void)rpxkontext_set_typ("R");
  (void)rpxkontext_set_id(id);
}

// The file of a send entry with DISP "D": removed when its user may delete
// it.
void delete_after_send(const char *file) {
  char originator[DBC_ORIGINATOR_SIZE] = "";
  if (get("ec_SE", DBC_ORIGINATOR, originator, sizeof originator) != 0) return;
  int32_t allowed = 0;
  if (is_user(originator) && zynsec(&allowed, originator + std::strlen(kUser), file, "d") == 0 && allowed == 1) {
    if (remove_logged(file, "SE")) set_status_dsn(Mcn_cmd, "d");
    return;
  }
  (void)zyn::mo::peers().log("DSN_DEL_REJECTED", 3, originator, file, Ms_cncmd, 0);
}

// The partner and destination of the end-to-end response of the incoming
// file, when one is due.  1 due, 0 none, 99 failure.
int qs_target(char (&partner)[17], char (&dest)[17]) {
  int16_t zrec = 0;
  if (get("ec_IE", "FLAGZREC", &zrec, sizeof zrec) != 0) return 99;
  const char *lid = rpdprm_values.LID;
  if (zrec != 0) {
    if (get("ec_IE", "SIDNEIGHB", partner, sizeof partner) != 0) return 99;
    put(dest, lid);
    return 1;
  }
  ETelem et{};
  const int rc = getETelemByCnie(Mcn_cmd, &et);
  if (rc != 0) {
    LPDIAG(kWord, "e", 1, "getETelemByCnie %d returns %d", Mcn_cmd, rc);
    return 99;
  }
  if (get("ec_IE", "SIDSENDER", partner, sizeof partner) != 0) return 99;
  if (std::strcmp(et.SIDDEST, lid) == 0) {
    put(dest, lid);
    return 1;
  }
  STelem st{};
  const bool virtual_station = getSTelemBySid(et.SIDDEST, &st) == 0 &&
                               (st.SIDTYP[0] == 'V' || st.SIDTYP[0] == 'v' || st.SIDTYP[0] == 'U' || st.SIDTYP[0] == 'u');
  int16_t maskrcv = 0;
  if (virtual_station || (rpdprm("get", "MASKRCV", &maskrcv) == 0 && maskrcv != 0)) {
    put(dest, et.SIDDEST);
    return 1;
  }
  return 0;
}

// Creates the end-to-end response of the incoming file for partner, once:
// an end that runs again after an interrupted run finds the one it made.
int create_qs(const char *partner, const char *dest) {
  QSelem made{};
  if (getQSelemByCnie(Mcn_cmd, &made) == 0) return 0;
  int32_t cn = 0;
  if (rpddcn(&cn) != 0) {
    func_failed("ec_IE", "rpddcn(ADDR(cn_new))", 99);
    return 99;
  }
  char neighbour[17] = "";
  const int src = zyn::mo::peers().st(STGET, STSIDNEIGHB, partner, neighbour);
  if (src != 0) put(neighbour, partner);  // no route: the partner is a neighbour
  char now[RPXDT_DATELEN] = "";
  int rc = rpxdt(DT_NOW, now);
  if (rc != 0) {
    func_failed("ec_IE", "rpxdt(DT_NOW, dt_now)", rc);
    return 99;
  }
  char vdsn[27] = "", dtavail[20] = "", status[3] = "";
  if (get("ec_IE", "VDSN", vdsn, sizeof vdsn) != 0 || get("ec_IE", "DTAVAIL", dtavail, sizeof dtavail) != 0 ||
      get("ec_IE", "STATUS", status, sizeof status) != 0)
    return 99;
  char mode[11] = "";
  if ((rc = eerp_out(partner, mode)) != 0) LPDIAG(kWord, "e", 1, "ec_IE: EERP_OUT of %s cannot be read (%d)", partner, rc);
  if (std::strcmp(mode, "NEVER") == 0) {
    char text[64];
    std::snprintf(text, sizeof text, "QS for IE %ld OMMITED", static_cast<long>(Mcn_cmd));
    (void)zyn::mo::peers().log("REPORT", 1, text, 0);
    return 0;
  }
  if (eerp_held(mode) || std::strcmp(mode, "HOLDSYNC") == 0 || std::strcmp(mode, "FORCESYNC") == 0) return 0;

  QSelem qs{};
  qs.CN = cn;
  qs.CNIE = Mcn_cmd;
  put(qs.SIDORIG, partner);
  put(qs.SIDDEST, dest);
  put(qs.VDSN, vdsn);
  put(qs.DTAVAIL, dtavail);
  put(qs.SIDNEIGHB, neighbour);
  KTelem kt = new_command(cn, "QS", rpdprm_values.QSPRIO, now, status);
  kt.STATUS[0] = std::strcmp(neighbour, rpdprm_values.LID) == 0 ? 'q' : 'f';
  if (kt.STATUS[1] == '\0') put(kt.STATUS, kt.STATUS[0] == 'q' ? "qn" : "fn");

  zyn::sql::TxGuard tx;  // a failed opening shows in the inserts
  if ((rc = insQSelem(&qs)) == 0) rc = insKTelem(&kt);
  if (zyn::monsvc::end_change(tx, rc, "ec_IE", "insQSelem/insKTelem") != 0) return 99;
  set_context_r(Mcn_cmd);
  (void)zyn::mo::peers().log("NEW_CMD_CREATED", 4, "QS", cn, "IE", Mcn_cmd, 0);
  return 0;
}

// The end-to-end response of the incoming file being ended, when one is due
// (once: create_qs finds one made by an earlier run of the same end).  0 or
// 99.
int make_response() {
  char partner[17] = "", dest[17] = "";
  const int due = qs_target(partner, dest);
  if (due == 99) return 99;
  if (due == 1 && create_qs(partner, dest) != 0) return 99;
  return 0;
}

bool keep_received(const char *setting) {
  return setting[0] == 'Y' || setting[0] == 'y' || setting[0] == 'J' || setting[0] == 'j' || setting[0] == '1';
}

}  // namespace

namespace zyn::monsvc {

bool has_ended(const char *status) { return status[0] == 'e' || status[0] == 'd' || status[0] == 'w'; }

int end_parent(const char *function, int32_t parent, bool send_entry, const char *request) {
  int32_t total = 0, acked = 0;
  int rc = 0;
  if (send_entry) {
    SEelem se{};
    rc = getSEelemByCn(parent, &se);
    total = se.CNTSK;
    acked = se.CNTACKN;
  } else {
    IEelem ie{};
    rc = getIEelemByCn(parent, &ie);
    total = ie.CNTIZANDSE;
    acked = ie.CNTACKN;
  }
  if (rc != 0 && !zyn::tabfw::not_found(rc)) {
    func_failed(function, send_entry ? "getSEelemByCn(parent, &se)" : "getIEelemByCn(parent, &ie)", rc);
    return 99;
  }
  if (rc != 0 || acked <= 0 || acked < total) return 0;
  KTelem kt{};
  if ((rc = getKTStatusByCn(parent, &kt)) != 0) {
    if (zyn::tabfw::not_found(rc)) return 0;
    func_failed(function, "getKTStatusByCn(parent, &kt)", rc);
    return 99;
  }
  if (has_ended(kt.STATUS)) return 0;
  return rpmecp(parent, request, " ", " ");
}

}  // namespace zyn::monsvc

extern "C" {

void ec_set_step_hook(ec_step_hook_fn hook) { g_step_hook = hook; }

void ec_once(int mode) {
  g_once = mode == EC_ONCE_HELD || mode == EC_ONCE_SKIP ? mode : EC_ONCE_NOW;
  g_after_mark.clear();
  rpmcbb_hold(g_once != EC_ONCE_NOW ? 1 : 0);
}

int ec_marked_first(void) { return g_marked_first ? 1 : 0; }

void ec_step(const char *step, int32_t cn) {
  if (g_step_hook != nullptr) g_step_hook(step, cn);
}

int ec_mark(const char *status, const char *dtdone) {
  KTelem now{};
  int rc = getKTStatusByCn(Mcn_cmd, &now);
  if (rc != 0) return rc;
  int32_t parent = 0;
  bool send_entry = false;
  if (counted_parent(status, parent, send_entry) != 0) return 99;
  KTelem kt{};
  kt.CN = Mcn_cmd;
  put(kt.STATUS, status);
  put(kt.DTDONE, dtdone);
  // The notifications kept for the mark go into its transaction.
  const bool held = g_once == EC_ONCE_HELD;
  g_marked_first = false;
  if (parent == 0) {
    const bool first = !has_ended(now.STATUS);
    {
      zyn::sql::TxGuard tx;
      if (held) zyn::tabfw::take_early({"BB", "KT"});  // the global lock order (core/tables/lockorder.h)
      if ((rc = updKTStatusDon(&kt)) != 0) return rc;
      if (held && first && rpmcbb_store_held() != 0) return 99;
      if ((rc = tx.commit()) != 0) {
        LPDIAG(kWord, "e", 1, "ec_mark: commit of %d returns %d", Mcn_cmd, rc);
        return 99;
      }
    }
    g_marked_first = first;
    after_mark(first);
    ec_step("marked", Mcn_cmd);
    return 0;
  }
  bool first = false;
  {
    zyn::sql::TxGuard tx;
    // The parent's row first: every writer of a parent and KT takes them in
    // this order, so the two never wait for each other for good.  Kept
    // notifications go in too, before KT in the global lock order.
    if (held) zyn::tabfw::take_early({send_entry ? "SE" : "IE", "BB", "KT"});
    SEelem se{};
    IEelem ie{};
    rc = send_entry ? getSEelemByCn(parent, &se) : getIEelemByCn(parent, &ie);
    if (rc != 0 && !zyn::tabfw::not_found(rc)) return 99;
    if ((rc = getKTStatusByCn(Mcn_cmd, &now)) != 0) return rc;
    const bool counted = has_ended(now.STATUS);
    if ((rc = updKTStatusDon(&kt)) != 0) return rc;
    if (!counted && (rc = add_to_parent(parent, send_entry)) != 0) {
      LPDIAG(kWord, "e", 1, "ec_mark: %d not counted against %d (%d)", Mcn_cmd, parent, rc);
      return 99;
    }
    if (held && !counted && rpmcbb_store_held() != 0) return 99;
    first = !counted;
    if ((rc = tx.commit()) != 0) {
      LPDIAG(kWord, "e", 1, "ec_mark: commit of %d returns %d", Mcn_cmd, rc);
      return 99;
    }
  }
  char s_parent[12] = "";
  if (rpxcns(s_parent, &parent) == 0) (void)rpdcch(DBCDEL, s_parent, nullptr, nullptr, 0);  // read again when used
  g_marked_first = first;
  after_mark(first);
  ec_step("marked", Mcn_cmd);
  return 0;
}

int ec_end_parent(void) {
  const bool deleted = Mrequest[0] == 'd';
  int32_t parent = 0;
  bool send_entry = false;
  if (counted_parent(deleted ? "dn" : "en", parent, send_entry) != 0) return 99;
  if (parent == 0) return 0;
  const int rc = end_parent("ec_end_parent", parent, send_entry, deleted ? "d" : "e");
  if (rc == 0) return 0;
  if (rc != 99) func_failed("ec_end_parent", "rpmecp(parent, \"e\", S_BLANK, S_BLANK)", rc);
  rpm_ends_unfinished();  // the pass over the parents finishes it
  return 99;
}

int ec_SE(void) {
  int32_t cnie = 0;
  if (get("ec_SE", "CNIE", &cnie, sizeof cnie) != 0) return 99;
  if (cnie != 0) return 0;  // counted by the mark, ended by ec_end_parent

  char infotype[2] = "", dtavail[20] = "", file[255] = "";
  if (get("ec_SE", "INFOTYPE", infotype, sizeof infotype) != 0 || get("ec_SE", "DTAVAIL", dtavail, sizeof dtavail) != 0)
    return 99;
  const bool is_file = infotype[0] == 'D';
  if (is_file) {
    if (get("ec_SE", "DSNLOCAL", file, sizeof file) != 0) return 99;
  } else {
    put(file, ">message<");
  }
  int rc = rpmcbb(Mcn_cmd, "SE_ENDED", 3, Ms_cncmd, file, dtavail, 0);
  if (rc != 0) {
    func_failed("ec_SE", "rpmcbb(Mcn_cmd, \"SE_ENDED\", ...)", rc);
    return 99;
  }
  if (is_file) {
    char disp[2] = "";
    if (get("ec_SE", "DISP", disp, sizeof disp) != 0) return 99;
    if (disp[0] == 'D')
      delete_after_send(file);
    else
      set_status_dsn(Mcn_cmd, "k");
    if (rpdprm_values.XMCREATE != 0) {
      char uid[21] = "", sid[17] = "";
      if (get("ec_SE", "UIDSENDER", uid, sizeof uid) != 0 || get("ec_SE", "SIDSENDER", sid, sizeof sid) != 0) return 99;
      (void)zyn::mo::peers().log("SE_SENT", 4, Ms_cncmd, file, uid, sid, 0);
    }
  }
  if (Mdelete_at_once == 0) {
    ETelem et{};
    et.CNSE = Mcn_cmd;
    put(et.STATUSET, "en");
    if ((rc = updETStatusetByCnse(&et)) != 0) LPDIAG(kWord, "e", 1, "ec_SE: ET rows of %d not closed (%d)", Mcn_cmd, rc);
  }
  return 0;
}

int ec_SK(void) {
  char originator[DBC_ORIGINATOR_SIZE] = "";
  if (rpdcch(DBCGET, Ms_cncmd, DBC_ORIGINATOR, originator, sizeof originator) != 0) {
    LPDIAG(kWord, "e", 1, "ec_SK get %s from %s failed", DBC_ORIGINATOR, Ms_cncmd);
    return 90;
  }
  if (is_user(originator)) {
    char account[21] = "";
    int64_t bytes = 0;
    if (get("ec_SK", "ACCTSENDER", account, sizeof account) != 0 || get("ec_SK", "CNTBYTE", &bytes, sizeof bytes) != 0)
      return 99;
    ACCREC user{};
    put(user.UID, originator + std::strlen(kUser));  // cut as the record cuts it
    account_exit("SK", user.UID, account, true, bytes);
  }
  const int32_t cn = Mcn_cmd;
  once([cn] { (void)zyn::mo::peers().jobs(cn, 1, 0); });  // the follow-up jobs report their own failures

  char dsntemp[255] = "";
  if (get("ec_SK", "DSNTEMP", dsntemp, sizeof dsntemp) != 0) return 99;
  if (dsntemp[0] != '\0') {
    if (remove_temp("ec_SK", dsntemp, "SK") != 0) return 99;
    char job[LPENV_VALUE_SIZE] = "";
    const int rc = lpenv(LPENV_GETENV, "DSN_CNV_JOB_OUT", job, static_cast<unsigned int>(Mcn_cmd));
    if (rc != 0)
      LPDIAG(kWord, "e", 1, "ec_SK: DSN_CNV_JOB_OUT not available (%d)", rc);
    else
      (void)remove_logged(job, "SK");
  }
  return 0;
}

int ec_IE(void) {
  if (make_response() != 0) return 99;

  int32_t cnsk = 0;
  char infotype[2] = "";
  if (get("ec_IE", "CNSK", &cnsk, sizeof cnsk) != 0 || get("ec_IE", "INFOTYPE", infotype, sizeof infotype) != 0)
    return 99;
  if (cnsk != 0) return 0;  // the file came from a local send job

  if (infotype[0] == 'D') {
    char stored[255] = "", path[256] = "";
    if (get("ec_IE", "DSNLOCAL", stored, sizeof stored) != 0) return 99;
    const int rc = R2ATmpFname(stored, path);
    if (rc != 0) {
      func_failed("ec_IE", "R2ATmpFname(dsnlocal, szFileName)", rc);
      return 99;
    }
    char nodel[LPENV_VALUE_SIZE] = "";
    if (lpenv(LPENV_GETENV, "DSNTEMPNODEL", nodel) != 0) nodel[0] = '\0';
    if (!keep_received(nodel) && std::getenv("ZYNNOTMPDEL") == nullptr) {
      set_context_r(Mcn_cmd);
      if (remove_logged(path, "IE") && Mdelete_at_once == 0) set_status_dsn(Mcn_cmd, "d");
    }
  }
  if (Mdelete_at_once == 0) {
    ETelem et{};
    et.CNIE = Mcn_cmd;
    put(et.STATUSET, "en");
    const int rc = updETStatusetByCnie(&et);
    if (rc != 0) LPDIAG(kWord, "e", 1, "ec_IE: ET rows of %d not closed (%d)", Mcn_cmd, rc);
  }
  return 0;
}

int ec_IZ(void) {
  char infotype[2] = "";
  if (get("ec_IZ", "INFOTYPE", infotype, sizeof infotype) != 0) return 99;
  int32_t cnie = 0;
  if (get("ec_IZ", "CNIE", &cnie, sizeof cnie) != 0) return 99;
  if (infotype[0] == 'D') {
    char dsntemp[255] = "";
    if (get("ec_IZ", "DSNTEMP", dsntemp, sizeof dsntemp) != 0) return 99;
    if (dsntemp[0] != '\0') {
      set_context_r(cnie);
      if (remove_temp("ec_IZ", dsntemp, "IZ") != 0) return 99;
      char spout[LPENV_VALUE_SIZE] = "";
      const int rc = lpenv(LPENV_GETENV, "SPOUTDIR", spout);
      if (rc != 0) {
        LPDIAG(kWord, "e", 1, "lpenv SPOUTDIR returns %ld ", static_cast<long>(rc));
        return 99;
      }
      char job[LPENV_VALUE_SIZE + 24];
      std::snprintf(job, sizeof job, "%s/%.10ld.job", spout, static_cast<long>(Mcn_cmd));
      (void)remove_logged(job, "IZ");
    }

    ACCREC acc{};
    int32_t cnre = 0;
    REelem re{};
    bool have_acct = false;
    if (get("ec_IZ", "CNRE", &cnre, sizeof cnre) != 0) return 99;
    if (cnre != 0) {
      const int rc = getREelemByCn(cnre, &re);
      if (rc == 0)
        have_acct = true;
      else
        LPDIAG(kWord, "e", 1, "rpmec, ec_IZ: getRE failed with %ld", static_cast<long>(rc));
    }
    if (get("ec_IZ", "UID", acc.UID, sizeof acc.UID) != 0 || get("ec_IZ", "CNTBYTE", &acc.CNTBYTE, sizeof acc.CNTBYTE) != 0)
      return 99;
    account_exit("IZ", acc.UID, have_acct ? re.ACCTRECVR : "", have_acct, acc.CNTBYTE);
    int rc = 0;

    char dsnlocal[255] = "", dtavail[20] = "";
    if (get("ec_IZ", "DSNLOCAL", dsnlocal, sizeof dsnlocal) != 0 || get("ec_IZ", "DTAVAIL", dtavail, sizeof dtavail) != 0)
      return 99;
    if (rpdprm_values.XMCREATE != 0) {
      set_context_r(cnie);
      char dtreceived[20] = "", uidsender[21] = "", sidsender[17] = "", vdsn[27] = "";
      if (get("ec_IZ", "DTRECEIVED", dtreceived, sizeof dtreceived) != 0 ||
          get("ec_IZ", "UIDSENDER", uidsender, sizeof uidsender) != 0 ||
          get("ec_IZ", "SIDSENDER", sidsender, sizeof sidsender) != 0 || get("ec_IZ", "VDSN", vdsn, sizeof vdsn) != 0)
        return 99;
      (void)zyn::mo::peers().log("IZ_DELIVERED", 8, Ms_cncmd, dsnlocal, acc.UID, dtreceived, uidsender, sidsender,
                               vdsn, dtavail, 0);
    }
    if ((rc = rpmcbb(Mcn_cmd, "IZ_ENDED", 3, Ms_cncmd, dsnlocal, dtavail, 0)) != 0) {
      func_failed("ec_IZ", "rpmcbb(Mcn_cmd, \"IZ_ENDED\", ...)", rc);
      return 99;
    }
    (void)rpm_stat_delivery();  // reports its own failures
  }
  return 0;
}

}  // extern "C"
