// Send entries to send jobs, and the decision where a taken send job goes.
//
// dispatch_se2sk reads the entry's queued recipients, finds each
// destination's neighbour in the route cache and collects one neighbour
// table (neighbour -> VDSN of its first recipient) and one destination table
// (destination -> neighbour); the destinations' recipients get their
// neighbour, then every neighbour gets a send job (make_sk), counted in
// CNTSK in the job's own transaction; a split that runs again after a stop
// skips the neighbours whose job an earlier run made.  The state of one
// split lives in g_split while the tables are walked.
//
// Availability times: every send job of the local station gets a DTAVAIL
// later than all earlier ones; LD ZYNDATE holds the last one handed out.
// When a send job with the same destination, VDSN and availability time
// exists already, an own file's time moves on by one second until the
// triple is free (at most kMaxAvailSteps times); a forwarded file keeps the
// time it came with, so such a clash refuses its send job.
//
// Uses: the command field cache, the value conversions, the parameter
// service, the hash tables, the command numbers, the tables ET, SK, KT, LD,
// the transaction bracket, the date conversions, the route and suspension
// caches, the internal command stack and the monitor log.
#include "server/mon/monsend.h"

#include <cstring>
#include <string>

#include "core/base/cmdvalue.h"
#include "core/base/lpdiag.h"
#include "core/base/lpht.h"
#include "core/base/msgcat.h"
#include "core/base/rpdprm.h"
#include "core/db/catalog.h"
#include "core/db/exec.h"
#include "core/db/rpdsql.h"
#include "core/db/txguard.h"
#include "core/monsvc/cmdstack.h"
#include "core/monsvc/endwork.h"
#include "core/monsvc/monlog.h"
#include "core/monsvc/proccheck.h"
#include "core/tables/dbident.h"
#include "core/tables/et.h"
#include "core/tables/fieldcache.h"
#include "core/tables/lockorder.h"
#include "core/tables/kt.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "server/mon/monlocal.h"
#include "server/mon/sendroad.h"
#include "util/kox_dattim.h"

using namespace zyn::mon;

namespace {

constexpr const char *kWord = "RPMSND";
constexpr int kMaxAvailSteps = 100;

// The state of one split.
struct Split {
  int32_t cn_se = 0;
  char s_cn_se[12] = "";
  int32_t started = 0;  // seconds, at the start of the split
  char dtavail[20] = "";
  bool forwarding = false;
  int32_t cnie = 0;
  int16_t want_comp = 0;
  int16_t want_cryp = 0;
  char siddest[17] = "";  // of the last recipient row read
  int16_t flagzrec = 1;
  char infotype[2] = "";
  int32_t approxsize = 0;
};
Split g_split;
bool g_params_loaded = false;

// A hash table that is destroyed with its scope.
struct Table {
  LPHT *t = nullptr;
  Table() = default;
  Table(const Table &) = delete;
  Table &operator=(const Table &) = delete;
  ~Table() { drop(); }
  void drop() {
    if (t != nullptr) (void)lphtdt(t);
    t = nullptr;
  }
};

void se2sk_failed(int step, const std::string &call, int rc) {
  (void)rpmlog("SE2SK_FAILED", 5, static_cast<int32_t>(step), g_split.s_cn_se, "??", call.c_str(),
               static_cast<int32_t>(rc), 0);
}

// A 16-bit parameter; PARM_UNAVAILABLE and false when it cannot be read.
bool param16(const char *name, int16_t *out) {
  if (rpdprm("get", name, out) == 0) return true;
  (void)rpmlog("PARM_UNAVAILABLE", 2, "make_sk", name, 0);
  return false;
}

// The local station's id ("" when it cannot be read).
std::string local_sid() {
  char lid[64] = "";
  if (rpdprm("get", "LID", lid) != 0) {
    (void)rpmlog("PARM_UNAVAILABLE", 2, "rpmsnd", "LID", 0);
    return "";
  }
  return lid;
}

// Priority of a new send job from the entry's priority pr_se.
int16_t job_priority(int16_t pr_se) {
  int16_t seprio = 0;
  if (!param16("SEPRIO", &seprio)) return pr_se;
  const int shift = seprio - pr_se;
  int value = pr_se;
  int16_t p = 0;
  if (g_split.infotype[0] == 'M') {
    if (param16("MSGPRIO", &p)) value = p;
  } else {
    int32_t sdsnmax = 0;
    if (rpdprm("get", "SDSNMAX", &sdsnmax) != 0) {
      (void)rpmlog("PARM_UNAVAILABLE", 2, "make_sk", "SDSNMAX", 0);
    } else if (param16(g_split.approxsize > sdsnmax ? "LDSNPRIO" : "SDSNPRIO", &p)) {
      value = p - shift;
    }
  }
  if (value >= 100) value = 100;
  if (value <= 1) value = 1;
  return static_cast<int16_t>(value);
}

// Whether a send job with siddest, vdsn and availability time avail exists.
bool triple_taken(const char *siddest, const char *vdsn, int32_t avail) {
  SKelem sk{};
  put(sk.SIDDEST, siddest);
  put(sk.VDSN, vdsn);
  if (gmtlong2dattim(avail, sk.DTAVAIL) != 0) sk.DTAVAIL[0] = '\0';
  return getSKCnBySVD(&sk) == 0;
}

// Step 3 and 4 of make_sk: the availability time of the new send job.
// 0, or the failing call's code (after its diagnostic line).
int availability(const char *siddest, const char *vdsn, int32_t *avail) {
  const bool check = g_split.flagzrec != 0 || !g_split.forwarding;
  if (g_split.forwarding) {
    if (check && triple_taken(siddest, vdsn, *avail)) {
      LPDIAG(kWord, "t", 1, "rpmsnd: make_sk - send job of %s %s exists", siddest, vdsn);
      return DBI_E_NO_DUP;
    }
    return 0;
  }
  zyn::sql::TxGuard tx;
  int32_t zyndate = 0;
  int rc = getLDelemList(&zyndate);
  if (rc != 0 && rc != RPDSQL_NO_ROW) {
    LPDIAG(kWord, "t", 1, "rpmsnd: getLDelemList failed with %d", rc);
    return rc;
  }
  const bool have_row = rc == 0;
  int32_t value = *avail;
  if (have_row && value <= zyndate) {
    value = zyndate + 1;
    LPDIAG(kWord, "t", 4, "rpmsnd: make_sk - dtAvail is %ld, use %ld", static_cast<long>(*avail),
           static_cast<long>(value));
  }
  for (int step = 0; check && triple_taken(siddest, vdsn, value); ++step) {
    if (step == kMaxAvailSteps) {
      LPDIAG(kWord, "t", 1, "rpmsnd: make_sk - no free availability time for %s %s", siddest, vdsn);
      return DBI_E_NO_DUP;
    }
    ++value;
  }
  rc = have_row ? updLDelem(value) : insLDelem(value);
  if (rc != 0) {
    LPDIAG(kWord, "t", 1, "rpmsnd: updLDelem failed with %d", rc);
    return rc;
  }
  if ((rc = tx.commit()) != 0) return rc;
  *avail = value;
  return 0;
}

// Walk callback of the destination table: the destination's queued
// recipients get their neighbour.  Always 0.
int store_neighb(const char *dest, void *data, long /*size*/) {
  ETelem et{};
  et.CNSE = g_split.cn_se;
  put(et.SIDDEST, dest);
  put(et.SIDNEIGHB, static_cast<const char *>(data));
  const int rc = updETSidneighb(&et);
  if (rc != 0 && rc != DBI_W_END_FETCH)
    (void)rpmlog("STORE_NEIGHB_FAILED", 3, g_split.s_cn_se, dest, static_cast<int32_t>(rc), 0);
  return 0;
}

// Whether a send job for neighb was made by an earlier split of the entry
// (which was stopped): its recipient rows name it.
bool job_made(const char *neighb) {
  ETelem head{};
  if (getETelemListByCnse(g_split.cn_se, &head) != 0) return false;
  bool made = false;
  for (const ETelem *et = &head; et != nullptr && !made; et = et->next)
    made = et->CNSK != 0 && std::strcmp(et->SIDNEIGHB, neighb) == 0;
  (void)freeETlist(&head);
  return made;
}

// CNTSK of the entry raised by one, inside the transaction that makes the
// send job (the entry's row first, as every writer of it and KT takes
// them).  0 or the failing call's code.
int count_job() {
  SEelem se{};
  int rc = getSEelemByCn(g_split.cn_se, &se);
  if (rc == 0) {
    ++se.CNTSK;
    rc = updSECntsk(&se);
  }
  return rc;
}

// Walk callback of the neighbour table: one send job for neighb.  0 or 99.
int make_sk(const char *neighb, void *data, long /*size*/) {
  if (job_made(neighb)) return 0;
  const char *vdsn = static_cast<const char *>(data);
  int32_t cn = 0;
  (void)rpddcn(&cn);
  char s_cn[12] = "";
  (void)rpxcns(s_cn, &cn);

  char siddest[17] = "";
  put(siddest, g_split.flagzrec == 0 ? g_split.siddest : neighb);

  int32_t avail = 0;
  int rc = g_split.forwarding ? dattim2gmtlong(g_split.dtavail, &avail) : dattim2long(g_split.dtavail, &avail);
  if (rc != 0) {
    LPDIAG(kWord, "t", 1, "rpmsnd: DTAVAIL %s of %s is no date (%d)", g_split.dtavail, g_split.s_cn_se, rc);
    return 99;
  }
  if ((rc = availability(siddest, vdsn, &avail)) != 0) {
    se2sk_failed(4, "getSKCnBySVD(&sk_elem)", rc);
    return 99;
  }

  // The count, the job, its recipient rows and its command in one
  // transaction, so a split that runs again after a stop makes it once.
  zyn::sql::TxGuard tx;
  // The tables go in the global lock order (core/tables/lockorder.h).
  zyn::tabfw::take_early({"SE", "SK", "ET", "KT"});
  const auto cache_dropped = [](int code) {
    (void)rpdcch(DBCDEL, g_split.s_cn_se, nullptr, nullptr, 0);  // the entry's fields are read again
    return code;
  };
  if ((rc = count_job()) != 0) {
    tx.rollback();
    se2sk_failed(9, "updSECntsk(&se)", rc);
    return cache_dropped(99);
  }
  SKelem sk{};
  sk.CN = cn;
  sk.CNSE = g_split.cn_se;
  sk.FLAGZREC = g_split.flagzrec;
  put(sk.SIDNEIGHB, neighb);
  put(sk.SIDDEST, siddest);
  put(sk.VDSN, vdsn);
  (void)gmtlong2dattim(avail, sk.DTAVAIL);
  if ((rc = insSKelem(&sk)) != 0) {
    LPDIAG(kWord, "t", 1, "rpmsnd: insSK failed with %d", rc);
    return 99;
  }
  ETelem et{};
  et.CNSE = g_split.cn_se;
  et.CNSK = cn;
  put(et.SIDNEIGHB, neighb);
  if ((rc = updETCnsk(&et)) != 0) {
    LPDIAG(kWord, "t", 1, "rpmsnd: updETCnsk failed with %d", rc);
    return 99;
  }

  KTelem kt{};
  kt.CN = cn;
  std::strcpy(kt.CMDTYPE, "SK");
  (void)long2dattim(g_split.started, kt.DTCREATED);
  std::strcpy(kt.DTSCHEDULE, kt.DTCREATED);
  const bool local = local_sid() == neighb;
  std::strcpy(kt.STATUS, local || g_split.want_comp != 0 || g_split.want_cryp != 0 ? "qn" : "fn");
  int16_t pr_se = 0;
  if ((rc = rpdcch(DBCGET, g_split.s_cn_se, "PRIORITY", &pr_se, sizeof pr_se)) != 0) {
    LPDIAG(kWord, "t", 1, "rpmsnd : rpdcch failed with %d", rc);
    LPDIAG(kWord, "t", 1, "rpmsnd: updxx failed with %d", rc);
    return 99;
  }
  kt.PRIORITY = job_priority(pr_se);
  if ((rc = insKTelem(&kt)) != 0) {
    LPDIAG(kWord, "t", 1, "rpmsnd: updxx failed with %d", rc);
    return 99;
  }
  if ((rc = tx.commit()) != 0) {
    LPDIAG(kWord, "t", 1, "rpmsnd: updxx failed with %d", rc);
    return cache_dropped(99);
  }
  (void)cache_dropped(0);
  ec_step("made", g_split.cn_se);
  (void)rpxkontext_set_typ("S");
  (void)rpmlog("NEW_CMD_CREATED", 4, "SK", cn, "SE", g_split.cn_se, 0);
  return 0;
}

// Step 4 of the split: the neighbour of one destination into both tables.
// 0, or 99 when a cache could not be dropped.
int route(const ETelem &et, LPHT *neighbours, LPHT *destinations) {
  const SendPeers &p = send_peers();
  char neighb[17] = "";
  int rc = p.st(STGET, STSIDNEIGHB, et.SIDDEST, neighb);
  if (rc != 0) {
    if ((rc = p.st(STUPDT, STSIDNEIGHB, nullptr, nullptr)) != 0) {
      func_failed("dispatch_se2sk", "rpmst(STUPDT, STSIDNEIGHB, NULL, NULL)", rc);
      return 99;
    }
    if ((rc = p.st(STUPDT, STFLAGSUSPND, nullptr, nullptr)) != 0) {
      func_failed("dispatch_se2sk", "rpmst(STUPDT, STFLAGSUSPND, NULL, NULL)", rc);
      return 99;
    }
    if ((rc = p.st(STGET, STSIDNEIGHB, et.SIDDEST, neighb)) != 0) {
      (void)rpmlog("NO_NEIGHBOR", 3, et.SIDDEST, g_split.cn_se, static_cast<int32_t>(rc), 0);
      return 0;
    }
  }
  (void)lphtce(neighbours, neighb, et.VDSN, sizeof et.VDSN);  // a neighbour met again keeps its first VDSN
  (void)lphtce(destinations, et.SIDDEST, neighb, sizeof neighb);
  return 0;
}

// Step 7: FLAGZREC of the entry.  0, or 99 after its message.
int decide_flagzrec(int rows) {
  int rc = 0;
  if (g_split.forwarding) {
    char s_cnie[12] = "";
    (void)rpxcns(s_cnie, &g_split.cnie);
    if ((rc = rpdcch(DBCGET, s_cnie, "FLAGZREC", &g_split.flagzrec, sizeof g_split.flagzrec)) != 0) {
      se2sk_failed(7, "rpdcch(DBCGET, s_cnie, \"FLAGZREC\", &flagzrec, 0)", rc);
      return 99;
    }
  } else if (rows < 2 && g_split.infotype[0] != 'M') {
    ETelem et{};
    if ((rc = getETelemByCnse(g_split.cn_se, &et)) != 0) {
      LPDIAG(kWord, "t", 1, "rpmsnd: getETelemByCnse failed with %d", rc);
      se2sk_failed(7, "getETelemByCnse(cn_se, &et_elem)", rc);
      return 99;
    }
    g_split.flagzrec = et.UID[0] == '\0' || std::strcmp(et.UID, " ") == 0 ? 0 : 1;
  } else {
    g_split.flagzrec = 1;
  }
  return 0;
}

}  // namespace

extern "C" int dispatch_se2sk(const char *cn_text) {
  g_split = Split{};
  put(g_split.s_cn_se, cn_text);
  int rc = rpxscn(&g_split.cn_se, cn_text);
  if (rc != 0) {
    se2sk_failed(1, "rpxcnv(4, &Mcn_se, s_cn_se)", rc);
    return 99;
  }
  g_split.started = kox_time(nullptr);
  if ((rc = rpdcch(DBCGET, cn_text, "DTAVAIL", g_split.dtavail, sizeof g_split.dtavail)) != 0) {
    se2sk_failed(1, "rpdcch(DBCGET, Ms_cn_se, \"DTAVAIL\", Ms_dt_avail, 0)", rc);
    return 99;
  }
  if ((rc = rpdcch(DBCGET, cn_text, "CNIE", &g_split.cnie, sizeof g_split.cnie)) != 0) {
    se2sk_failed(1, "rpdcch(DBCGET, Ms_cn_se, \"CNIE\", &cnie, 0)", rc);
    return 99;
  }
  g_split.forwarding = g_split.cnie != 0;

  Table neighbours, destinations;
  if ((rc = lphtct(10, &neighbours.t)) != 0) {
    se2sk_failed(2, "lphtct(10, &(p_htb_neighb))", rc);
    return 99;
  }
  if ((rc = lphtct(10, &destinations.t)) != 0) {
    se2sk_failed(2, "lphtct(10, &(p_htb_dest))", rc);
    return 99;
  }

  ETelem head{};
  if ((rc = getETelemListByCnse(g_split.cn_se, &head)) != 0) {
    LPDIAG(kWord, "t", 1, "rpmsnd: getETelemListByCnse failed with %d", rc);
    (void)rpmlog("NO_RCPT", 2, g_split.s_cn_se, "SE", 0);
    return 99;
  }
  int rows = 0;
  int failed = 0;
  for (const ETelem *et = &head; et != nullptr && failed == 0; et = et->next) {
    g_split.want_comp = static_cast<int16_t>(g_split.want_comp | et->FLAGCOMP);
    g_split.want_cryp = static_cast<int16_t>(g_split.want_cryp | et->FLAGCRYP);
    ++rows;
    put(g_split.siddest, et->SIDDEST);
    failed = route(*et, neighbours.t, destinations.t);
  }
  (void)freeETlist(&head);
  if (failed != 0) return 99;
  (void)lpht_walk(destinations.t, store_neighb);
  destinations.drop();

  if ((rc = rpdcch(DBCGET, cn_text, "INFOTYPE", g_split.infotype, sizeof g_split.infotype)) != 0) {
    se2sk_failed(6, "rpdcch(DBCGET, Ms_cn_se, \"INFOTYPE\", s_info, 0)", rc);
    return 99;
  }
  if (g_split.infotype[0] == 'D' &&
      (rc = rpdcch(DBCGET, cn_text, "APPROXSIZE", &g_split.approxsize, sizeof g_split.approxsize)) != 0) {
    se2sk_failed(6, "rpdcch(DBCGET, Ms_cn_se, \"APPROXSIZE\", &approxsize, 0)", rc);
    return 99;
  }
  if (decide_flagzrec(rows) != 0) return 99;

  if (lpht_walk(neighbours.t, make_sk) != 0) return 99;  // make_sk has said why
  neighbours.drop();

  char pn[3] = "pn";
  if ((rc = rpdcch(DBCUPDT, cn_text, "STATUS", pn, sizeof pn)) != 0) {
    se2sk_failed(9, "rpdcch(125, Ms_cn_se, \"STATUS\", \"pn\", 3)", rc);
    return 99;
  }
  return 0;
}

extern "C" int dispatch_execsk(const char *cn_text) {
  int16_t error = 0;
  int16_t pr = 0;
  if (get_field("dispatch_execsk", "s_cn_sk", cn_text, "ERRORCODE", "ADDR(j)", &error, sizeof error) != 0 ||
      get_field("dispatch_execsk", "s_cn_sk", cn_text, "PRIORITY", "ADDR(pr_sk)", &pr, sizeof pr) != 0)
    return 99;
  char params[RPXCMD_PARAMS_SIZE] = "";
  put(params, cn_text);
  char name[RPXCMD_NAME_SIZE] = "";
  if (error != 0) {
    std::strcpy(name, "errorSK");
    return rpmcmd(PUSH, name, &pr, params) == 0 ? 0 : 99;
  }
  char neighb[17] = "";
  if (get_field("dispatch_execsk", "s_cn_sk", cn_text, "SIDNEIGHB", "sid_neighb", neighb, sizeof neighb) != 0)
    return 99;
  int32_t suspended = 0;
  int rc = send_peers().st(STGET, STFLAGSUSPND, neighb, &suspended);
  if (rc != 0) {
    func_failed("dispatch_execsk", "rpmst(FLAGSUSPND)", rc);
    return 99;
  }
  if (suspended != 0) {
    char sn[3] = "sn";
    if ((rc = rpdcch(DBCUPDT, cn_text, "STATUS", sn, sizeof sn)) != 0) {
      func_failed("dispatch_execsk", "rpdcch(DBCUPDT, s_cn_sk, \"STATUS\", pks_suspnd, L_KS)", rc);
      return 99;
    }
    return 0;
  }
  std::strcpy(name, local_sid() == neighb ? "send2lid" : "send");
  return rpmcmd(PUSH, name, &pr, params) == 0 ? 0 : 99;
}

extern "C" int rpmsnd(const char *action, const char *cn_text) {
  if (!g_params_loaded) {
    const int rc = rpdprm_load();
    if (rc != 0) LPDIAG(kWord, "t", 1, "rpmsnd: rpdprm_load returns %d", rc);
    g_params_loaded = rc == 0;
  }
  const std::string word = action != nullptr ? action : "";
  int rc = 0;
  if (word == "se2sk") {
    rc = dispatch_se2sk(cn_text);
  } else if (word == "execsk") {
    rc = dispatch_execsk(cn_text);
  } else if (word == "send_local") {
    rc = send_local(cn_text);
  } else {
    (void)rpmlog("INVALID_COMMAND", 2, "rpmsnd", word.c_str(), 0);
    return 99;
  }
  return rc == 0 ? 0 : hold_unfinished(cn_text, rc);
}

extern "C" int rpmsnd_se2sk(const char *cn_text) { return rpmsnd("se2sk", cn_text); }
extern "C" int rpmsnd_execsk(const char *cn_text) { return rpmsnd("execsk", cn_text); }
extern "C" int rpmsnd_send_local(const char *cn_text) { return rpmsnd("send_local", cn_text); }
