// Direct command end inside the monitor: rpmecp (end through the internal
// command "end_cmd", requeue one minute ahead, or delete through rpxec) and
// rpmeci, the handler of "end_cmd".
//
// rpmeci fills the state of the command being ended, runs the chain and the
// per-type end work (a send job's statistics record first), marks it "en"
// (counting it against its parent), ends the parent with its last child, reschedules a command
// that ended with ERRORCODE 998 (a connection that is to be retried after
// DTCONN01), and applies the closing rule of execEC with the differences of
// a direct end: other types are marked once more, the QS record carries an
// empty status, and an end-to-end response whose incoming file and
// delivery do not wait yet is retried through an end request of its own
// (an EC command, which execEC reschedules until both wait).
//
// Uses: the internal command stack and the monitor log (peers.h), the
// command field cache, the value conversions, the date service, the
// parameter service, the log context, the event log (UTILS messages), the
// table modules KT, QE, SK, and the modules of this folder.
#include "core/monsvc/endcmd.h"

#include <cstring>
#include <string>

#include "core/base/cmdvalue.h"
#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/msgcat.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/tables/fieldcache.h"
#include "core/monsvc/cmdend_int.h"
#include "core/monsvc/cmdendreq.h"
#include "core/monsvc/endrecover.h"
#include "core/monsvc/endstats.h"
#include "core/monsvc/endwork.h"
#include "core/monsvc/peers.h"
#include "core/monsvc/serialend.h"
#include "core/tables/kt.h"
#include "core/tables/qsqe.h"
#include "core/tables/sk.h"

using namespace zyn::monsvc;

namespace {

constexpr const char *kWord = "RPMEC";
constexpr int kRetryLater = 998;  // ERRORCODE of a command to be run again after DTCONN01

// The log context of a QE: the send job it acknowledges.
void set_qe_context() {
  QEelem qe{};
  if (getQEelemByCn(Mcn_cmd, &qe) != 0) return;
  SKelem sk{};
  put(sk.SIDDEST, qe.SIDDEST);
  put(sk.VDSN, qe.VDSN);
  put(sk.DTAVAIL, qe.DTAVAIL);
  if (getSKCnBySVD(&sk) != 0) return;
  SKelem job{};
  if (getSKelemByCn(sk.CN, &job) != 0) return;
  (void)rpxkontext_set_typ("S");
  (void)rpxkontext_set_id(job.CNSE);
}

// Step 5: a command that ended with 998 is queued again DTCONN01 later.
int reschedule_by_dtconn01() {
  char interval[40] = "";
  if (rpdprm("get", "DTCONN01", interval) != 0) {
    (void)zyn::mo::peers().log("PARM_UNAVAILABLE", 2, "rpmeci", "DTCONN01", 0);
    interval[0] = '\0';
  }
  KTelem kt{};
  kt.CN = Mcn_cmd;
  put(kt.STATUS, "qn");
  int rc = rpxdt(DT_NOW, kt.DTSCHEDULE);
  if (rc != 0) {
    func_failed("rpmeci", "rpxdt(DT_NOW, dt_schedule)", rc);
    return 99;
  }
  if (interval[0] != '\0' && (rc = rpxdt(DT_ADD, kt.DTSCHEDULE, interval)) != 0)
    LPDIAG(kWord, "e", 1, "DT_ADD failed with %d", rc);
  if ((rc = updKTStatusSch(&kt)) != 0) {
    func_failed("rpmeci", "updKTStatusSch(&elem)", rc);
    return 99;
  }
  return 0;
}

}  // namespace

extern "C" {

int rpmecp(int32_t cn, const char *request, const char *deletedby, const char *xiddeleted) {
  const char letter = request != nullptr ? request[0] : '\0';
  if (letter == 'e') {
    char s_cn[12] = "";
    int rc = rpxcns(s_cn, &cn);
    if (rc != 0) {
      func_failed("rpmecp", "rpxcnv(CN_TO_S, s_cn_cmd, &(cn_cmd))", rc);
      return 99;
    }
    int16_t prio = 0;
    if ((rc = rpdcch(DBCGET, s_cn, "PRIORITY", &prio, sizeof prio)) != 0) {
      func_failed("rpmecp", "rpdcch(DBCGET, s_cn_cmd, \"PRIORITY\", ADDR(pr_cmd), 0)", rc);
      return 99;
    }
    char name[12] = "end_cmd";
    if ((rc = zyn::mo::peers().cmd(PUSH, name, &prio, s_cn)) != 0) {
      func_failed("rpmecp", "rpmcmd(PUSH, \"end_cmd\", ADDR(pr_cmd), s_cn_cmd)", rc);
      return 99;
    }
    return 0;
  }
  if (letter == 'q') {
    KTelem kt{};
    kt.CN = cn;
    put(kt.STATUS, "qn");
    if (rpxdt(DT_NOW, kt.DTSCHEDULE) == 0) (void)rpxdt(DT_ADD, kt.DTSCHEDULE, "00/00/00 00:01:00");
    const int rc = updKTStatusSch(&kt);
    LPDIAG(kWord, "e", 2, "requeue cmd %d", cn);
    if (rc != 0) LPDIAG(kWord, "e", 2, "requeue cmd %d: updKTStatusSch returns %d", cn, rc);
    return 0;
  }
  const char one[2] = {letter, '\0'};
  const int rc = rpxec(cn, one, deletedby, xiddeleted);
  if (rc == RPXEC_PENDING) {
    (void)rpxlog("UTILS", "CMD_ALREADY_ENDED", 1, static_cast<int32_t>(cn), 0);
    return 0;
  }
  return rc;
}

int rpmeci(const char *params) {
  // 1. The state of the command.
  ensure_params();
  Mcn_ec = 0;
  put(Ms_cncmd, params);
  put(Mrequest, "e");
  Mkt_cmd[0] = '\0';
  int rc = rpxscn(&Mcn_cmd, Ms_cncmd);
  if (rc != 0) {
    func_failed("rpmeci", "rpxcnv(S_TO_CN, &(Mcn_cmd), Ms_cncmd)", rc);
    return 99;
  }
  if ((rc = rpxdt(DT_NOW, Mdt_now)) != 0) {
    func_failed("rpmeci", "rpxdt(DT_NOW, Mdt_now)", rc);
    return 99;
  }
  if ((rc = rpdcch(DBCGET, Ms_cncmd, "CMDTYPE", Mkt_cmd, sizeof Mkt_cmd)) != 0) {
    func_failed("rpmeci", "rpdcch(DBCGET, Ms_cncmd, \"CMDTYPE\", (VOID *) Mkt_cmd, 0)", rc);
    return 99;
  }

  // A command ended already (a second end pushed for it, or its end
  // started again after an interrupted one) is not ended twice.
  KTelem now{};
  if ((rc = getKTStatusByCn(Mcn_cmd, &now)) == 0 && has_ended(now.STATUS)) {
    (void)rpxlog("UTILS", "CMD_ALREADY_ENDED", 1, Mcn_cmd, 0);
    return 0;
  }

  // 2. Trace and log context.
  LPDIAG(kWord, "e", 3, "rpmeci (): updating KT: cmd %ld, dt_done '%s', status '%s'.", static_cast<long>(Mcn_cmd),
         Mdt_now, "en");
  set_end_context();
  if (std::strcmp(Mkt_cmd, "QE") == 0) set_qe_context();

  // 3, 4. Statistics, chain and end work, then the mark with the count
  // against the parent, then the parent.  The work comes first: an end
  // stopped before its mark is run again whole (the pass over half-done
  // ends finds it), one stopped after it has done its work.  The effects
  // that must happen once wait for the mark (see ec_once).
  zyn::monsvc::OnceScope once(EC_ONCE_HELD);
  if (type_in(":LM:BB:OK:", Mkt_cmd)) {
    Mdelete_at_once = 1;
  } else {
    if (std::strcmp(Mkt_cmd, "SK") == 0) (void)SendJobEndStatistics(Mcn_cmd, "en", Mdt_now);  // never stops the end
    if ((rc = ec_end()) != 0) {
      func_failed("rpmeci", "ec_end()", rc);
      rpm_ends_unfinished();  // the pass starts the end again
      return 99;
    }
    Mdelete_at_once = rpdprm_values.CMDDELETE;
  }
  ec_step("worked", Mcn_cmd);
  if ((rc = ec_mark("en", Mdt_now)) != 0) {
    func_failed("rpmeci", "updKTStatusDon(&elem)", rc);
    rpm_ends_unfinished();
    return 99;
  }
  if (ec_end_parent() != 0) return 99;  // the pass ends the parent

  // 5. A command to be run again.
  int16_t error = 0;
  if ((rc = rpdcch(DBCGET, Ms_cncmd, "ERRORCODE", &error, sizeof error)) != 0) {
    func_failed("rpmeci", "rpdcch(DBCGET, Ms_cncmd, QUOTE(ERRORCODE), &(j_error), 0)", rc);
    return 99;
  }
  if (error == kRetryLater) {
    if (reschedule_by_dtconn01() != 0) return 99;
  } else {
    // 6. Closing.
    rc = close_command(true, "");
    if (rc == kCloseWaiting) return 0;
    if (rc != kCloseDone) return 99;
  }

  // 7. Report.
  if (!type_in(":LM:BB:OK:", Mkt_cmd)) (void)zyn::mo::peers().log("CMD_TERMINATED", 3, Mkt_cmd, Mcn_cmd, Mrequest, 0);
  (void)rpdcch(DBCDEL, Ms_cncmd, nullptr, nullptr, 0);
  return 0;
}

}  // extern "C"
