// Command selection of a sender process (get_cn_from_db) and the
// reservation of one command number.
//
// The candidates are the partner's end-to-end responses (QS) and send jobs
// (SK), responses first, each group ordered by the command's priority and
// then its age (command number).  With more than five candidates only those
// whose KT row reads "fn" are kept.  Each candidate is considered at most
// once per process (the tried set outlives the candidate list), so a
// command sent back to "qn" is not offered again by the same process.
//
// Invariants:
//   1. A command is taken only through claim(): inside one transaction
//      bracket (the KT table stays locked until its end) the row is re-read
//      and set to "in" only while it still reads "fn"; after the commit the
//      row must read "in" with this process's ZYNID.  So two senders never
//      take one command.
//   2. The reservation holds at most one number, which is either handed out
//      by rpoGetNextCn or given back ("qn") by rpoRequeueCn.
#include "comm/session/rpssel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "comm/session/rpscache.h"
#include "comm/session/rpscmd.h"
#include "core/base/cmdvalue.h"
#include "core/base/dbcodes.h"
#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/rpxdt.h"
#include "core/db/exec.h"
#include "core/db/txguard.h"
#include "core/tables/fieldcache.h"
#include "core/tables/identity.h"
#include "core/tables/kt.h"
#include "core/tables/qsqe.h"
#include "core/tables/sk.h"
#include "core/tables/station.h"

namespace {

constexpr const char *kWord = "rpssel";
constexpr int16_t kNoPriority = 101;  // sorts after every priority 1 to 100
constexpr size_t kFilterAbove = 5;

struct Selection {
  std::string sid;
  int32_t reserved = 0;
  std::vector<int32_t> candidates;
  size_t next = 0;
  bool built = false;
  std::set<int32_t> tried;
  bool ending = false;
};
Selection g_sel;

bool no_rows(int rc) { return rc == RPDSQL_NO_ROW || rc == DBI_W_END_FETCH; }

template <typename Rec, typename Read, typename Free>
int list_cns(Read read, Free release, const char *sid, std::vector<int32_t> *out) {
  Rec head{};
  const int rc = read(sid, &head);
  if (rc == 0)
    for (const Rec *r = &head; r != nullptr; r = r->next) out->push_back(r->CN);
  (void)release(&head);  // frees the chained records only
  return no_rows(rc) ? 0 : rc;
}

// The priorities of the rows now in "fn".
int ready_priorities(std::map<int32_t, int16_t> *prio) {
  KTelem head{};
  const int rc = getKTCnPrListByStatus("fn", &head);
  if (rc == 0)
    for (const KTelem *r = &head; r != nullptr; r = r->next) (*prio)[r->CN] = r->PRIORITY;
  (void)freeKTlist(&head);
  return no_rows(rc) ? 0 : rc;
}

// Builds the candidate list; false after a list error (logged).
bool build_candidates() {
  std::vector<int32_t> qs, sk;
  int rc = list_cns<QSelem>(getQSelemListBySid, freeQSlist, g_sel.sid.c_str(), &qs);
  if (rc == 0) rc = list_cns<SKelem>(getSKelemListBySid, freeSKlist, g_sel.sid.c_str(), &sk);
  std::map<int32_t, int16_t> prio;
  if (rc == 0) rc = ready_priorities(&prio);
  if (rc != 0) {
    (void)rpxlog("SENDER", "FUNCTION_FAILED", 3, "get_cn_from_db", "getQS / getSK", static_cast<int32_t>(rc), 0);
    LPDIAG(kWord, "s", 1, "get_cn_from_db FALSE 1");
    return false;
  }
  const bool filter = qs.size() + sk.size() > kFilterAbove;
  auto order = [&](std::vector<int32_t> &group) {
    if (filter) std::erase_if(group, [&](int32_t cn) { return prio.find(cn) == prio.end(); });
    auto key = [&](int32_t cn) {
      const auto it = prio.find(cn);
      return std::pair<int16_t, int32_t>(it == prio.end() ? kNoPriority : it->second, cn);
    };
    std::stable_sort(group.begin(), group.end(), [&](int32_t a, int32_t b) { return key(a) < key(b); });
  };
  order(qs);
  order(sk);
  g_sel.candidates = std::move(qs);
  g_sel.candidates.insert(g_sel.candidates.end(), sk.begin(), sk.end());
  g_sel.next = 0;
  g_sel.built = true;
  return true;
}

// An SK command sent before (an attempt is counted when it starts) whose
// end-to-end response has come and waits for the monitor: the partner has
// the file, and an offer again would be taken for a new file once the
// partner has dropped the rows of the one it confirmed.
bool already_confirmed(int32_t cn) {
  SKelem sk{};
  if (getSKelemByCn(cn, &sk) != 0 || (sk.CNTSENDATT <= 0 && sk.CNTRETRY <= 0)) return false;
  QEelem qe{};
  std::strcpy(qe.SIDDEST, sk.SIDDEST);
  std::strcpy(qe.VDSN, sk.VDSN);
  std::strcpy(qe.DTAVAIL, sk.DTAVAIL);
  if (getQECnBySVD(&qe) != 0) return false;
  // Only a response still open: one that has ended without ending the job
  // (it came through another neighbour) confirms nothing.
  KTelem kt{};
  return getKTelemByCn(qe.CN, &kt) == 0 && kt.STATUS[0] != 'e' && kt.STATUS[0] != 'd';
}

// The partner's NK rows: -1 none (logged), 1 suspended, 0 free.
int partner_state() {
  NKelem head{};
  const int rc = getNKelemListBySid(g_sel.sid.c_str(), &head);
  int state = -1;
  if (rc == 0) {
    state = 0;
    for (const NKelem *r = &head; r != nullptr; r = r->next)
      if (r->FLAGSUSPND != 0) state = 1;
  }
  (void)freeNKlist(&head);
  if (state < 0) (void)rpxlog("SENDER", "INVALID_NEIGHB", 1, g_sel.sid.c_str(), 0);
  return state;
}

int set_status(int32_t cn, const char *status) {
  KTelem kt{};
  kt.CN = cn;
  std::strcpy(kt.STATUS, status);
  return updKTStatus(&kt);
}

void drop_cached(const char *s_cn) {
  if (const int rc = rpdcch(DBCDEL, s_cn, nullptr, nullptr, 0); rc != 0)
    (void)rpxlog("SENDER", "FUNCTION_FAILED", 3, "get_cn_from_db", "rpdcch", static_cast<int32_t>(rc), 0);
}

// Pushes "exit INTERNAL_ERROR" (with "status SEND_ERROR" below it when that
// push fails) and answers 99.
int internal_error() {
  char n[RPSCMD_NAME_SIZE] = "exit", p[RPSCMD_PARAMS_SIZE] = "INTERNAL_ERROR";
  const int rc = rpscmd(RPSCMD_PUSH, n, p);
  if (rc != 0) {
    (void)rpxlog("SENDER", "FUNCTION_FAILED", 3, "get_cn_from_db", "rpscmd(PUSH, \"exit\", \"INTERNAL_ERROR\")",
                 static_cast<int32_t>(rc), 0);
    char s[RPSCMD_NAME_SIZE] = "status", e[RPSCMD_PARAMS_SIZE] = "SEND_ERROR";
    (void)rpscmd(RPSCMD_PUSH, s, e);  // the run ends with 99 in any case
    (void)rpscmd(RPSCMD_PUSH, n, p);
  }
  return RPSSEL_FAILED;
}

// The file of a send job is missing: back to "qn" with ERRORCODE 13 and a
// counted attempt.  0, or RPSSEL_FAILED.
int file_missing(int32_t cn, const char *file) {
  int16_t err = RPSSEL_ERR_NO_FILE;
  if (rpscch(RPSCCH_UPDATE, RPS_KT_ERRORCODE, &err, 2) != 0) {
    LPDIAG(kWord, "s", 1, "UPDT_DBF %s %s", "KT_ERRORCODE", "ADDR(i_error)");
    return internal_error();
  }
  char queued[3] = "qn";
  if (rpscch(RPSCCH_UPDATE, RPS_KT_STATUS, queued, 3) != 0) {
    LPDIAG(kWord, "s", 1, "UPDT_DBF %s %s", "KT_STATUS", "STATUS_QUEUED");
    return internal_error();
  }
  SKelem sk{};
  if (int rc = getSKelemByCn(cn, &sk); rc == 0) {
    if (sk.DTBEGSEND[0] == '\0') (void)rpxdt(DT_NOW, sk.DTBEGSEND);  // an empty date is stored as none
    ++sk.CNTSENDATT;
    ++sk.CNTRETRY;
    if ((rc = updSKBegSend(&sk)) != 0) LPDIAG(kWord, "s", 1, "get_cn_from_db: updSKBegSend of %d returns %d", cn, rc);
  }
  (void)rpxlog("SENDER", "DATASET_NOT_EXIST", 1, file, 0);
  return 0;
}

// The file an SK command sends exists: 1; missing (handled): 0; no name or
// no path: -1 (skip); RPSSEL_FAILED.
int check_file(int32_t cn) {
  char temp[255] = "", local[255] = "";
  if (rpscch(RPSCCH_GET, RPS_SK_DSNTEMP, temp, 0) != 0) return -1;
  std::string file = temp;
  if (file.empty()) {
    if (rpscch(RPSCCH_GET, RPS_VD_DSNLOCAL, local, 0) != 0) return -1;
    file = local;
  } else {
    char full[256];
    if (R2ATmpFname(temp, full) != 0) return -1;
    file = full;
  }
  if (file.empty()) return -1;
  if (lpdsn(DSN_EXIST, file.c_str()) == 0) return 1;
  const int rc = file_missing(cn, file.c_str());
  return rc == 0 ? 0 : rc;
}

// Claims cn for this process (invariant 1): true when it is ours.
bool claim(int32_t cn, const char *s_cn) {
  LPDIAG(kWord, "s", 3, "get_cn_from_db cn %d send it!", cn);
  zyn::sql::TxGuard tx;
  if (tx.begin() != 0) return false;
  KTelem kt{};
  if (getKTelemByCn(cn, &kt) != 0) return false;
  if (rpxdt(DT_NOW, kt.DTSCHEDULE) != 0 || updKTDtschedule(&kt) != 0) {
    LPDIAG(kWord, "s", 1, "rpoxutl updKTDtschedule failed ! ");
    return false;
  }
  KTelem now{};
  if (getKTStatusByCn(cn, &now) != 0 || std::strcmp(now.STATUS, "fn") != 0) return false;
  if (const int rc = set_status(cn, "in"); rc != 0) {
    (void)rpxlog("SENDER", "FUNCTION_FAILED", 3, "get_cn_from_db", "rpdcch", static_cast<int32_t>(rc), 0);
    LPDIAG(kWord, "s", 1, "get_cn_from_db cn %d status update failed", cn);
    return false;
  }
  if (tx.commit() != 0) return false;
  drop_cached(s_cn);
  KTelem check{};
  if (getKTelemByCn(cn, &check) != 0 || std::strcmp(check.STATUS, "in") != 0 || check.ZYNID != zynid_get()) {
    LPDIAG(kWord, "s", 1, "get_cn_from_db cn %d claim lost (%s, %d)", cn, check.STATUS, check.ZYNID);
    return false;
  }
  return true;
}

// One candidate: 1 taken, 0 skipped, RPSSEL_FAILED.
int consider(int32_t cn) {
  rpsSetEcnSend(cn);
  (void)rpscch(RPSCCH_NEW, 0, nullptr, 0);  // a new command always succeeds
  if (!g_sel.tried.insert(cn).second) return 0;
  char s_cn[12];
  if (const int rc = rpxcnv(CN_TO_S, s_cn, &cn); rc != 0) {
    (void)rpxlog("SENDER", "FUNCTION_FAILED", 3, "get_cn_from_db", "rpxcnv", static_cast<int32_t>(rc), 0);
    LPDIAG(kWord, "s", 1, "get_cn_from_db no info for cn %d", cn);
    return -1;
  }
  KTelem kt{};
  if (getKTelemByCn(cn, &kt) != 0) return 0;
  if (std::strcmp(kt.CMDTYPE, "SK") == 0 && already_confirmed(cn)) return 0;
  if (kt.ERRORCODE != 0) LPDIAG(kWord, "s", 3, "elem.errorcode=%d", kt.ERRORCODE);
  if (std::strcmp(kt.STATUS, "fn") != 0) return 0;
  const int partner = partner_state();
  if (partner < 0) return 0;
  if (partner > 0) {
    if (set_status(cn, "sn") != 0) return 0;
    drop_cached(s_cn);
  }
  if (std::strcmp(kt.CMDTYPE, "SK") == 0) {
    const int file = check_file(cn);
    if (file == RPSSEL_FAILED) return RPSSEL_FAILED;
    if (file <= 0) return 0;
  }
  return claim(cn, s_cn) ? 1 : 0;
}

}  // namespace

extern "C" {

int rpsSetSelectSid(const char *sid) {
  if (sid == nullptr || sid[0] == '\0' || std::strlen(sid) >= sizeof(NKelem::SID)) return 8;
  g_sel.sid = sid;
  return 0;
}

void rpsSetSessionEnding(int16_t ending) { g_sel.ending = ending != 0; }

int get_cn_from_db(int32_t *cn) {
  LPDIAG(kWord, "s", 3, "fast version: get_cn_from_db");
  if (g_sel.ending || g_sel.sid.empty()) return RPSSEL_NONE;
  if (!g_sel.built && !build_candidates()) return RPSSEL_NONE;
  while (g_sel.next < g_sel.candidates.size()) {
    const int32_t cand = g_sel.candidates[g_sel.next++];
    const int rc = consider(cand);
    if (rc == 1) {
      *cn = cand;
      return RPSSEL_FOUND;
    }
    if (rc == RPSSEL_FAILED) return RPSSEL_FAILED;
    if (rc < 0) return RPSSEL_NONE;
  }
  g_sel.built = false;
  rpsSetEcnSend(0);
  (void)rpscch(RPSCCH_END, 0, nullptr, 0);  // releasing always succeeds
  return RPSSEL_NONE;
}

int rpoCnAvailable(void) {
  if (g_sel.reserved != 0) return 1;
  int32_t cn = 0;
  if (get_cn_from_db(&cn) != RPSSEL_FOUND) return 0;
  g_sel.reserved = cn;
  return 1;
}

int rpoGetNextCn(int32_t *cn) {
  if (g_sel.reserved != 0) {
    *cn = g_sel.reserved;
    g_sel.reserved = 0;
    return RPSSEL_FOUND;
  }
  return get_cn_from_db(cn);
}

int rpoRequeueCn(void) {
  if (g_sel.reserved == 0) return 0;
  const int rc = set_status(g_sel.reserved, "qn");
  if (rc != 0) {
    LPDIAG(kWord, "s", 1, "rpoRequeueCn: %d not queued again (%d)", g_sel.reserved, rc);
    return rc;
  }
  g_sel.reserved = 0;
  return 0;
}

}  // extern "C"

namespace zyn::rps {
void sel_reset_for_test() { g_sel = Selection{}; }
}  // namespace zyn::rps
