// Local send jobs: the send job to the local station becomes an incoming
// file of this station; the end-to-end response to the local station
// becomes the received response.
//
// The byte count of the incoming file is the file's size (APPROXSIZE, in
// units of 1024 bytes) for a file; a message has no size of its own in the
// tables and counts 0 bytes.
//
// Uses: the command field cache, the value conversions, the date service,
// the log context and the event log, the command numbers, the tables ET,
// SE, VD, IE, QS, QE, SK, KT, the transaction bracket, the command end and
// the monitor log.
#include "server/mon/monlocal.h"

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

#include "core/base/cmdvalue.h"
#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/msgcat.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/db/rpdsql.h"
#include "core/db/txguard.h"
#include "core/monsvc/monlog.h"
#include "core/tables/et.h"
#include "core/tables/fieldcache.h"
#include "core/tables/ie.h"
#include "core/tables/kt.h"
#include "core/tables/qsqe.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "core/tables/vd.h"
#include "server/mon/sendroad.h"

using namespace zyn::mon;

namespace {

constexpr const char *kWord = "RPMSND";
constexpr const char *kFunc = "send_local";

// The fields of the handled command and what step 1 takes.
struct Local {
  const char *s_cn = "";
  int32_t cn = 0;
  int32_t cn_new = 0;
  char kt[3] = "";
  char vdsn[27] = "";
  char dt_avail[20] = "";
  char dt_sched[20] = "";
  char dt_now[20] = "";
};

// One insert or update of a transaction and the diagnostic line of its
// failure.
struct Step {
  std::function<int()> run;
  const char *failed;
};

// Runs the steps inside one transaction bracket: committed when all of them
// succeed, else rolled back after the failing step's diagnostic line.  0 or
// the failing code.
int in_bracket(std::initializer_list<Step> steps) {
  zyn::sql::TxGuard tx;
  for (const Step &step : steps) {
    if (const int rc = step.run(); rc != 0) {
      LPDIAG(kWord, "t", 1, step.failed, rc);
      return rc;  // the guard rolls back
    }
  }
  const int rc = tx.commit();
  if (rc != 0) LPDIAG(kWord, "t", 1, "rpmsnd: commit failed with %d", rc);
  return rc;
}

int16_t priority_param(const char *name) {
  int16_t v = 0;
  if (rpdprm("get", name, &v) != 0) (void)rpmlog("PARM_UNAVAILABLE", 2, kFunc, name, 0);
  return v;
}

// Step 2: the send job becomes an incoming file.  0 or 99.
int local_file(const Local &l) {
  ETelem et{};
  SEelem se{};
  VDelem vd{};
  int rc = getETelemByCnsk(l.cn, &et);
  if (rc == 0) rc = getSEelemByCn(et.CNSE, &se);
  if (rc == 0) rc = getVDelemByCn(et.CNSE, &vd);
  if (rc != 0) {
    LPDIAG(kWord, "t", 1, "rpmsnd: rows of send job %s cannot be read (%d)", l.s_cn, rc);
    return 99;
  }
  char info[2] = "";
  if (get_field(kFunc, "s_cn_sk", l.s_cn, "INFOTYPE", "s_info", info, sizeof info) != 0) return 99;
  int64_t bytes = 0;
  if (info[0] == 'D') {
    int32_t approxsize = 0;
    if (get_field(kFunc, "s_cn_sk", l.s_cn, "APPROXSIZE", "&(approxsize)", &approxsize, sizeof approxsize) != 0)
      return 99;
    bytes = static_cast<int64_t>(approxsize) * 1024;
  }
  IEelem ie{};
  if (get_field(kFunc, "s_cn_sk", l.s_cn, "UIDSENDER", "uid_sender", ie.UIDSENDER, sizeof ie.UIDSENDER) != 0 ||
      get_field(kFunc, "s_cn_sk", l.s_cn, "CIDSENDER", "cid_sender", ie.CIDSENDER, sizeof ie.CIDSENDER) != 0)
    return 99;

  ie.CN = l.cn_new;
  put(ie.SIDNEIGHB, et.SIDNEIGHB);
  ie.CNSK = l.cn;
  put(ie.VDSN, l.vdsn);
  put(ie.DTAVAIL, l.dt_avail);
  put(ie.DTRECEIVED, l.dt_now);
  put(ie.SIDSENDER, se.SIDSENDER);
  put(ie.INFOTYPE, info);
  ie.CNTBYTE = bytes;

  ETelem cnie{};
  cnie.CNIE = l.cn_new;
  cnie.CNSK = l.cn;

  KTelem kt{};
  kt.CN = l.cn_new;
  std::strcpy(kt.CMDTYPE, "IE");
  kt.PRIORITY = static_cast<int16_t>(priority_param("IEPRIO") - 1);
  put(kt.DTCREATED, l.dt_now);
  put(kt.DTSCHEDULE, l.dt_sched);
  std::strcpy(kt.STATUS, "qn");

  if (in_bracket({{[&] { return insIEelem(&ie); }, "rpmsnd: insIE failed with %d"},
                  {[&] { return updETCnie(&cnie); }, "rpmsnd: updETCnie failed with %d"},
                  {[&] { return insKTelem(&kt); }, "rpmsnd: insKTelem failed with %d"}}) != 0) {
    char hn[3] = "hn";
    (void)rpdcch(DBCUPDT, l.s_cn, "STATUS", hn, sizeof hn);
    return 99;
  }

  if ((rc = rpdcch(DBCUPDT, l.s_cn, "CNTBYTE", &bytes, sizeof bytes)) != 0) {
    func_failed(kFunc, "rpdcch(DBCUPDT, s_cn_sk, \"CNTBYTE\", ADDR(tmp_cntbyte), sizeof(COUNT))", rc);
    return 99;
  }
  (void)rpxkontext_set_id(se.CN);
  (void)rpxlog("ODETT", "LOC_SEND", 5, l.cn, l.vdsn, se.SIDSENDER, et.SIDDEST, vd.RECFM, 0);
  char pn[3] = "pn";
  if ((rc = rpdcch(DBCUPDT, l.s_cn, "STATUS", pn, sizeof pn)) != 0) {
    func_failed(kFunc, "rpdcch(DBCUPDT, s_cn_sk, \"STATUS\", ADDR(STATUS_PENDING), L_KS)", rc);
    return 99;
  }
  return 0;
}

// Step 3: the end-to-end response becomes the received response.  0 or 99.
int local_response(const Local &l) {
  QSelem qs{};
  int rc = getQSelemByCn(l.cn, &qs);
  if (rc != 0) {
    LPDIAG(kWord, "t", 1, "rpmsnd: getQSelemByCn %s failed with %d", l.s_cn, rc);
    return 99;
  }
  QEelem qe{};
  qe.CN = l.cn_new;
  put(qe.SIDNEIGHB, qs.SIDNEIGHB);
  qe.CNQS = l.cn;
  put(qe.SIDORIG, qs.SIDORIG);
  put(qe.SIDDEST, qs.SIDDEST);
  put(qe.VDSN, l.vdsn);
  put(qe.DTAVAIL, l.dt_avail);

  KTelem kt{};
  kt.CN = l.cn_new;
  std::strcpy(kt.CMDTYPE, "QE");
  kt.PRIORITY = priority_param("QEPRIO");
  put(kt.DTCREATED, l.dt_now);
  put(kt.DTSCHEDULE, l.dt_now);
  std::strcpy(kt.STATUS, "qn");
  if (in_bracket({{[&] { return insQEelem(&qe); }, "rpmsnd: insQEelem failed with %d"},
                  {[&] { return insKTelem(&kt); }, "rpmsnd: insKTelem failed with %d"}}) != 0)
    return 99;

  SKelem key{};
  put(key.SIDDEST, qs.SIDDEST);
  put(key.VDSN, l.vdsn);
  put(key.DTAVAIL, l.dt_avail);
  SKelem sk{};
  if (getSKCnBySVD(&key) == 0 && getSKelemByCn(key.CN, &sk) == 0) (void)rpxkontext_set_id(sk.CNSE);
  (void)rpxlog("ODETT", "LOC_RCVEERP", 3, l.vdsn, qs.SIDORIG, qs.SIDDEST, 0);
  if ((rc = send_peers().ecp(l.cn, "e", " ", " ")) != 0) {
    func_failed(kFunc, "rpmecp(cn_sk, \"e\", S_BLANK, S_BLANK)", rc);
    return 99;
  }
  return 0;
}

}  // namespace

extern "C" int send_local(const char *cn_text) {
  Local l;
  l.s_cn = cn_text != nullptr ? cn_text : "";
  if (get_field(kFunc, "s_cn_sk", l.s_cn, "CMDTYPE", "kt", l.kt, sizeof l.kt) != 0) return 99;
  const std::string type = l.kt;
  if (type != "SK" && type != "QS") {  // before the fields that only these types have
    (void)rpmlog("INVALID_VALUE_S", 3, "rpmsnd, send_local", "KT.CMDTYPE", l.kt, 0);
    return 99;
  }
  if (get_field(kFunc, "s_cn_sk", l.s_cn, "VDSN", "vdsn", l.vdsn, sizeof l.vdsn) != 0 ||
      get_field(kFunc, "s_cn_sk", l.s_cn, "DTAVAIL", "dt_avail", l.dt_avail, sizeof l.dt_avail) != 0 ||
      get_field(kFunc, "s_cn_sk", l.s_cn, "DTSCHEDULE", "dt_sched", l.dt_sched, sizeof l.dt_sched) != 0)
    return 99;
  int rc = rpxscn(&l.cn, l.s_cn);
  if (rc != 0) {
    func_failed(kFunc, "rpxscn(ADDR(cn_sk), s_cn_sk)", rc);
    return 99;
  }
  if ((rc = rpxdt(DT_NOW, l.dt_now)) != 0) {
    func_failed(kFunc, "rpxdt(DT_NOW, dt_now)", rc);
    return 99;
  }
  if ((rc = rpddcn(&l.cn_new)) != 0) {
    func_failed(kFunc, "rpddcn(ADDR(cn_new))", rc);
    return 99;
  }
  if ((type == "SK" ? local_file(l) : local_response(l)) != 0) return 99;
  (void)rpmlog("NEW_CMD_CREATED", 4, type == "SK" ? "IE" : "QE", l.cn_new, l.kt, l.cn, 0);
  return 0;
}
