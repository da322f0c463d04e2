// Due commands and the monitor's timers.  rpmdncs keeps a process-wide list
// of due commands sorted by priority (1 most urgent), schedule and command
// number.  While the list is not empty only rows that would sort before its
// first node are read, so a large backlog is read from the table once and
// then handed out MAXCMD at a time from memory.  Every entry handed out is
// claimed first: the row must still be "qn" (it may have been deleted,
// held or taken since it entered the list), and the claim changes it to
// "an" inside one transaction bracket, so no other process changes it
// between the check and the write.  Schedules and the clock are compared
// as unsigned seconds (kox_time_cmp), so dates after January 2038 keep
// their order.
//
// The housekeeping is driven by call counts, not by clock time: the command
// cache is cleared, the post-processing results are read, the process check
// runs and old incoming files are looked for every so many calls.
//
// Invariants:
//   1. The list holds each command number at most once, in order.
//   2. A command is handed out only after a successful claim.
//
// Uses: the date service, the parameter service, the command field cache,
// the table module KT, the transaction bracket, the monitor log and the
// timer handlers (peers.h).
#include "core/base/dbcodes.h"
#include "core/monsvc/duecmds.h"

#include <cstdio>
#include <cstring>
#include <list>

#include "core/base/lpdiag.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/tables/fieldcache.h"
#include "core/db/sqlutil.h"
#include "core/db/txguard.h"
#include "core/monsvc/cmdend_int.h"
#include "core/monsvc/peers.h"
#include "core/tables/kt.h"
#include "util/kox_dattim.h"

namespace {

constexpr const char *kWord = "RPMDNCS";

struct Node {
  int32_t cn;
  int16_t priority;
  int32_t schedule;  // DTSCHEDULE in seconds
};

struct Timers {
  bool params_taken = false;
  int32_t scprio = RPMDNCS_SCPRIO, cntgc = RPMDNCS_CNTGC, cntma = RPMDNCS_CNTMA, cntie = RPMDNCS_CNTIE;
  int32_t cache_calls = 0, spout_calls = 0, check_calls1 = 0, check_calls2 = 0, ie_calls = 0;
};

std::list<Node> g_due;
Timers g_timers;

bool before(const Node &a, const Node &b) {
  if (a.priority != b.priority) return a.priority < b.priority;
  if (a.schedule != b.schedule) return kox_time_cmp(a.schedule, b.schedule) < 0;
  return a.cn < b.cn;
}

// Inserts a row at its place; a command number met on the walk is dropped.
void insert(const Node &n) {
  auto it = g_due.begin();
  for (; it != g_due.end(); ++it) {
    if (it->cn == n.cn) return;
    if (!before(*it, n)) break;
  }
  g_due.insert(it, n);
}

void take_params() {
  Timers &t = g_timers;
  if (t.params_taken) return;
  t.params_taken = true;
  (void)rpdprm_load();  // a failed load leaves the values as they were
  const RPDPRM_VALUES &v = rpdprm_values;
  t.scprio = v.SCPRIO != 0 ? v.SCPRIO : RPMDNCS_SCPRIO;
  t.cntgc = v.CNTGC != 0 ? v.CNTGC : RPMDNCS_CNTGC;
  t.cntma = v.CNTMA != 0 ? v.CNTMA : RPMDNCS_CNTMA;
  t.cntie = v.CNTIE != 0 ? v.CNTIE : RPMDNCS_CNTIE;
}

void run_timers() {
  Timers &t = g_timers;
  if (++t.spout_calls > t.scprio) {
    LPDIAG(kWord, "t", 3, "timer reached, look for zynsp output !");
    (void)zyn::mo::peers().spout();  // reports its own failures
    t.spout_calls = 0;
  }
  bool check = ++t.check_calls1 > t.cntgc;
  if (!check) check = ++t.check_calls2 > t.cntma;
  if (check) {
    LPDIAG(kWord, "t", 3, "timer reached, look for garbage !");
    (void)zyn::mo::peers().garia();  // reports its own failures
    t.check_calls1 = t.check_calls2 = 0;
  }
  if (++t.ie_calls > t.cntie) {
    LPDIAG(kWord, "t", 3, "timer reached, look for too old IE'S !");
    (void)zyn::mo::peers().check_ie();
    t.ie_calls = 0;
  }
}

}  // namespace

extern "C" {

int rpmdncs_claim(int32_t cn) {
  zyn::sql::TxGuard tx;
  int rc = tx.begin();
  if (rc != 0) return rc;
  KTelem kt{};
  rc = getKTelemByCn(cn, &kt);
  int32_t sched = 0, now = kox_time(nullptr);
  if (rc == 0 && kt.DTSCHEDULE[0] != '\0' && dattim2long(kt.DTSCHEDULE, &sched) != 0) sched = 0;
  if (rc == RPDSQL_NO_ROW || rc == DBI_W_END_FETCH || (rc == 0 && (std::strcmp(kt.STATUS, "qn") != 0 || kt.FLAGSERIAL != 0 ||
                                                      kox_time_cmp(sched, now) > 0))) {
    LPDIAG(kWord, "t", 3, "rpmdncs: %d is no longer due (%s)", cn, rc == 0 ? kt.STATUS : "gone");
    return 4;
  }
  if (rc == 0) {
    KTelem upd{};
    upd.CN = cn;
    std::strcpy(upd.STATUS, "an");
    rc = updKTStatus(&upd);
  }
  if (rc == 0) rc = tx.commit();
  if (rc == 0) {
    char s_cn[12];
    std::snprintf(s_cn, sizeof s_cn, "%d", static_cast<int>(cn));
    (void)rpdcch(DBCDEL, s_cn, nullptr, nullptr, 0);  // cached fields of the old status are stale
  }
  return rc;
}

int rpmdncs(DNCSENTRY *entries, int16_t *count, int16_t priority_bound) {
  take_params();
  Timers &t = g_timers;

  // 1. Cache clean.
  if (++t.cache_calls > RPMDNCS_CACHE_CLEAN) {
    LPDIAG(kWord, "t", 3, "timer reached, clean cache!");
    (void)rpdcch(DBCDEL, "ALL", nullptr, nullptr, 0);
    (void)rpdch(DBCDELALL, 0, 0, nullptr);
    t.cache_calls = 0;
  }

  // 2. Now.
  char now[RPXDT_DATELEN] = "";
  int32_t now_s = 0;
  int rc = rpxdt(DT_NOW, now);
  if (rc == 0) rc = dattim2long(now, &now_s);
  if (rc != 0) {
    zyn::monsvc::func_failed("rpmdncs", "rpxdt(DT_NOW, dt_now)", rc);
    if (count != nullptr) *count = 0;
    return 99;
  }

  // 3, 4, 5. Read the rows that sort before the list's first node.
  int16_t pbound = priority_bound;
  int32_t tbound = now_s;
  if (!g_due.empty()) {
    tbound = g_due.front().schedule;
    if (g_due.front().priority < pbound) pbound = g_due.front().priority;
  }
  KTelem head{};
  if (getKTelemListByPriority(pbound, tbound, &head) == 0) {
    for (KTelem *r = &head; r != nullptr; r = r->next) {
      int32_t sched = 0;
      if (r->DTSCHEDULE[0] != '\0' && dattim2long(r->DTSCHEDULE, &sched) != 0) sched = 0;
      insert(Node{r->CN, r->PRIORITY, sched});
    }
    (void)freeKTlist(&head);
  }

  // 6. Hand out, each claimed first.
  const int16_t capacity = count != nullptr ? *count : 0;
  int16_t filled = 0;
  while (!g_due.empty() && filled < capacity) {
    const Node n = g_due.front();
    g_due.pop_front();
    if (rpmdncs_claim(n.cn) != 0) continue;
    entries[filled].cn = n.cn;
    entries[filled].priority = n.priority;
    entries[filled].word = 0;
    ++filled;
  }
  if (count != nullptr) *count = filled;

  // 7, 8, 9, 10. Timers.
  run_timers();
  printKTtiming("rpm");
  return 0;
}

}  // extern "C"
