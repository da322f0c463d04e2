// Process check and monitor caches.
//
// Every process keeps a running-instance row (RI) with a heartbeat; the
// commands it works on carry its number (ZYNID).  rpmgaria removes the rows
// whose heartbeat is too old, gives the commands of vanished processes back
// to the queue, removes session rows (AV) nobody owns, re-queues send jobs
// whose end-to-end response is overdue, and carries out the reload requests
// found in the monitor's own row.
//
// A row of this host names a process id, and an id can be recycled.  Before
// anything is done to a process, it is looked at through a pidfd (so the id
// cannot change meaning meanwhile): it must still run, must have started no
// later than the row's heartbeat (else the id now belongs to a newer
// process, and the row's owner has ended), and it is terminated only when
// it runs this installation's program for its type, found in the program
// directory (DSN_PGM).  So:
//   1. A row is deleted only when the process it names has ended (or is on
//      another host, where the heartbeat is all there is to go by).
//   2. Nothing that is not one of our programs is ever signalled.
//   3. Every delete of a row is conditional on the heartbeat read, so a row
//      refreshed between the read and the delete stays.
//
// The caches: the set of suspended stations (NK rows with FLAGSUSPND 1) and
// the route table (destination -> neighbour, the route with the lowest
// PRIORITY winning), built on first use and dropped by reload requests.
//
// Uses: the table modules RI, AV, KT, ET, NK, RT, RE; the parameter
// service; the date service; the event log (UTILS/FLUSH_CACHE); the monitor
// log; the user exits; the message service's LT hold; transmitter control;
// the follow-up jobs' cache; platform/proc.
#include "core/monsvc/proccheck.h"

#include <unistd.h>

#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/lpht.h"
#include "core/base/msgcat.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/base/userexit2.h"
#include "core/db/rpdsql.h"
#include "core/monsvc/followjob.h"
#include "core/monsvc/monlog.h"
#include "core/monsvc/xmtctl.h"
#include "core/tables/btav.h"
#include "core/tables/et.h"
#include "core/tables/identity.h"
#include "core/tables/kt.h"
#include "core/tables/re.h"
#include "core/tables/ri.h"
#include "core/tables/routing.h"
#include "core/tables/station.h"
#include "core/tables/tabfw.h"
#include "platform/proc/proc.h"
#include "util/kox_dattim.h"

namespace {

constexpr const char *kWord = "rpmgaria";

struct Caches {
  LPHT *suspended = nullptr;
  LPHT *routes = nullptr;
  bool params_loaded = false;
};

Caches g;

using zyn::tabfw::not_found;

int64_t now_seconds() {
  const time_t t = time(nullptr);
  return t > 0 ? static_cast<int64_t>(t) : 0;
}

// A date text as seconds since 1970 (read unsigned); false for none.
bool date_seconds(const char *text, int64_t *out) {
  if (text == nullptr || text[0] == '\0') return false;
  int32_t v = 0;
  if (dattim2long(text, &v) != 0) return false;
  *out = static_cast<int64_t>(static_cast<uint32_t>(v));
  return *out != 0;
}

// ---- Processes -------------------------------------------------------------

enum class Owner {
  kGone,     // the process has ended, or the id names a newer process
  kOurs,     // it runs and is this installation's program for the row
  kForeign,  // it runs and is some other program
};

// The program directory, resolved.
std::string program_dir() {
  char path[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "DSN_PGM", path, "zyncom") != 0) return {};
  std::string p = path;
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) return {};
  return zyn::proc::real_path(p.substr(0, slash));
}

// The program a row's process must run to count as ours: the one of its
// type, or any program of the directory for a call-interface client.
std::string program_of(const char *ptype) {
  if (std::strcmp(ptype, "C") == 0 || std::strcmp(ptype, "R") == 0) return "zyncom";
  if (std::strcmp(ptype, "X") == 0) return "zynxmt";
  if (std::strcmp(ptype, "M") == 0) return "zynmon";
  return {};
}

Owner classify(zyn::proc::Process &p, const RIelem &row, int64_t heartbeat) {
  if (p.open(row.PID) != zyn::proc::kProcOk || !p.running()) return Owner::kGone;
  int64_t started = 0;
  if (p.start_time(&started) == zyn::proc::kProcOk && started > heartbeat + 1) return Owner::kGone;
  std::string exe;
  if (p.exe(&exe) != zyn::proc::kProcOk) return p.running() ? Owner::kForeign : Owner::kGone;
  const std::string dir = program_dir();
  const std::string real = zyn::proc::real_path(exe);
  const size_t slash = real.rfind('/');
  if (dir.empty() || slash == std::string::npos || real.substr(0, slash) != dir) return Owner::kForeign;
  const std::string want = program_of(row.PTYPE);
  if (!want.empty() && real.substr(slash + 1) != want) return Owner::kForeign;
  return Owner::kOurs;
}

// Deletes the row when its heartbeat is still the one read.
int delete_row(const RIelem &row) {
  int32_t dt = 0;
  const int drc = tab_date_to_long(row.DTLASTUSED, &dt);
  if (drc != 0) return drc;
  const int32_t zynid = row.ZYNID;
  const int rc = zyn::sql::exec({"DELETE FROM RI", " WHERE ZYNID = ? AND DTLASTUSED = ?"}, zyn::sql::in(zynid, dt));
  if (rc != 0 && !not_found(rc)) LPDIAG(kWord, "p", 1, "delete of RI %d failed with %d", zynid, rc);
  return rc;
}

// A stale row of this host: ended process -> row deleted; our sender (when
// terminate is set) -> terminated, row deleted once it ended; any other live
// process -> row kept.  True when the row was deleted.
bool remove_local(const RIelem &row, int64_t heartbeat, bool terminate) {
  zyn::proc::Process p;
  const Owner owner = classify(p, row, heartbeat);
  if (owner == Owner::kOurs && terminate) {
    int sys = 0;
    const int trc = p.terminate(RPM_TERM_GRACE_MS, &sys);
    LPDIAG(kWord, "p", 2, "RI %d: pid %d of type %s terminated: rc %d errno %d", row.ZYNID, row.PID, row.PTYPE, trc,
           sys);
    if (trc != zyn::proc::kProcOk) return false;
  } else if (owner != Owner::kGone) {
    LPDIAG(kWord, "p", 2, "RI %d: pid %d of type %s still runs (%s), row kept", row.ZYNID, row.PID, row.PTYPE,
           owner == Owner::kOurs ? "ours" : "another program");
    return false;
  }
  (void)delete_row(row);  // reported inside
  return true;
}

// ---- The run's look-ups ----------------------------------------------------

bool in_list(const RIelem *head, int32_t zynid) {
  for (const RIelem *r = head; r != nullptr; r = r->next)
    if (r->ZYNID == zynid) return true;
  return false;
}

// Neither among the rows read nor in the table now.
bool vanished(const RIelem *head, int32_t zynid) {
  if (in_list(head, zynid)) return false;
  RIelem now{};
  return not_found(getRIelemByZynid(zynid, &now));
}

int set_queued(KTelem &kt) {
  std::strcpy(kt.STATUS, "qn");
  const int rc = updKTStatus(&kt);
  if (rc != 0) LPDIAG(kWord, "p", 1, "updKTStatus of %d failed with %d", kt.CN, rc);
  return rc;
}

// The command again; true when it still has status and its DTSCHEDULE plus
// delay seconds lies before now.
bool still_overdue(int32_t cn, const char *status, int64_t delay, int64_t now, KTelem *kt) {
  if (getKTelemByCn(cn, kt) != 0 || std::strcmp(kt->STATUS, status) != 0) return false;
  int64_t sched = 0;
  (void)date_seconds(kt->DTSCHEDULE, &sched);  // none: 0
  return sched + delay < now;
}

void handle_flush(const RIelem &own) {
  const int32_t bits = own.FLGFLUSH;
  const int32_t pid = static_cast<int32_t>(::getpid());
  if ((bits & RI_FLUSH_PARAMS) != 0) {
    (void)rpxlog("UTILS", "FLUSH_CACHE", 2, pid, "PT 2)", 0);
    (void)rpdprm_load();  // a failed load keeps the values
    (void)rpmxmt(XMT_FLUSH_PARAMS);
  }
  if ((bits & RI_FLUSH_STATIONS) != 0) {
    (void)rpxlog("UTILS", "FLUSH_CACHE", 2, pid, "ST 2", 0);
    (void)rpmst(STUPDT, STSIDNEIGHB, nullptr, nullptr);
    (void)rpmst(STUPDT, STFLAGSUSPND, nullptr, nullptr);
    (void)rpmxmt(XMT_FLUSH_STATIONS);
  }
  if ((bits & RI_FLUSH_JS) != 0) {
    rpmjobs_reset_js_cache();
    (void)rpmxmt(XMT_FLUSH_JS);
  }
  if ((bits & RI_FLUSH_RE) != 0) (void)freeRErem();
  // Clear what was handled, unless a request came in meanwhile: then the
  // bits stay and the next run handles them again.
  const int32_t zynid = own.ZYNID;
  const int32_t zero = 0;
  const int rc = zyn::sql::exec({"UPDATE RI SET FLGFLUSH = ?", " WHERE ZYNID = ? AND FLGFLUSH = ?"},
                              zyn::sql::in(zero, zynid, bits));
  if (rc != 0 && !not_found(rc)) LPDIAG(kWord, "p", 1, "reset of FLGFLUSH of %d failed with %d", zynid, rc);
}

void check_row(const RIelem &row, int32_t own, int64_t now, const std::string &host) {
  if (row.ZYNID == own) {
    if (row.FLGFLUSH != 0) handle_flush(row);
    return;  // this process runs: its row stays
  }
  int64_t heartbeat = 0;
  if (!date_seconds(row.DTLASTUSED, &heartbeat)) {
    LPDIAG(kWord, "p", 2, "RI %d has no time !", row.ZYNID);
    return;
  }
  const int64_t age = now - heartbeat;
  const bool local = host == row.MNAME;
  const RPDPRM_VALUES &v = rpdprm_values;
  if (std::strcmp(row.PTYPE, "C") == 0) {
    if (age <= 2 * static_cast<int64_t>(v.COMTIMEOUT > v.OTIMEOUT ? v.COMTIMEOUT : v.OTIMEOUT)) return;
    const bool removed = local ? remove_local(row, heartbeat, true) : delete_row(row) == 0;
    LPDIAG(kWord, "p", 2, "C process %d (%s pid %d), age %lld: %s", row.ZYNID, row.MNAME, row.PID,
           static_cast<long long>(age), removed ? "row removed" : "row kept");
  } else if (std::strcmp(row.PTYPE, "X") == 0) {
    if (age <= v.XMTTIMEOUT) return;
    const bool removed = local ? remove_local(row, heartbeat, false) : delete_row(row) == 0;
    LPDIAG(kWord, "p", 2, "X process %d, age %lld: %s", row.ZYNID, static_cast<long long>(age),
           removed ? "row removed" : "row kept");
  } else if (std::strcmp(row.PTYPE, "M") == 0) {
    if (age <= v.MONTIMEOUT) return;
    const bool removed = local ? remove_local(row, heartbeat, false) : delete_row(row) == 0;
    if (removed) (void)zynRestartNode();
    LPDIAG(kWord, "p", 2, "M process %d (%s), age %lld: %s", row.ZYNID, row.MNAME, static_cast<long long>(age),
           removed ? "row removed" : "row kept");
  } else if (std::strcmp(row.PTYPE, "W") == 0) {
    if (age <= v.MWTIMEOUT || !local) return;
    rpm_kill_mw(host.c_str(), "W");
    (void)zynRestartMW();
    LPDIAG(kWord, "p", 2, "W process %d, age %lld: middleware restarted", row.ZYNID, static_cast<long long>(age));
  }
}

// ---- Caches ----------------------------------------------------------------

void drop(LPHT **table) {
  if (*table != nullptr) (void)lphtdt(*table);
  *table = nullptr;
}

int build_suspended() {
  if (g.suspended != nullptr) return 0;
  if (lphtct(RPMST_SUSPEND_BUCKETS, &g.suspended) != 0) {
    g.suspended = nullptr;
    return RPMST_NO_TABLE;
  }
  NKelem head{};
  const int rc = getNKelemListByFlagsuspnd(1, &head);
  if (not_found(rc)) return 0;
  if (rc != 0) {
    LPDIAG(kWord, "s", 1, "getNKelemListByFlagsuspnd failed with %d", rc);
    return RPMST_NO_TABLE;  // the set stays empty
  }
  int result = 0;
  for (const NKelem *n = &head; n != nullptr; n = n->next) {
    const int irc = lphtce(g.suspended, n->SID, nullptr, 0);
    if (irc != 0 && irc != 2) {
      drop(&g.suspended);
      result = RPMST_NO_TABLE;
      break;
    }
  }
  (void)freeNKlist(&head);
  return result;
}

int build_routes() {
  if (g.routes != nullptr) return 0;
  RTelem head{};
  const int rc = getRTelemList(&head);
  if (rc != 0) {
    LPDIAG(kWord, "s", 1, "getRTelemList failed with %d", rc);
    return RPMST_NO_TABLE;
  }
  // The route with the lowest PRIORITY per destination (first read among
  // equals).
  std::map<std::string, std::pair<int16_t, std::string>> best;
  std::vector<std::string> order;
  for (const RTelem *r = &head; r != nullptr; r = r->next) {
    auto it = best.find(r->SIDDEST);
    if (it == best.end()) {
      best.emplace(r->SIDDEST, std::make_pair(r->PRIORITY, std::string(r->SIDNEIGHB)));
      order.emplace_back(r->SIDDEST);
      continue;
    }
    (void)rpmlog("STAT_INCONS", 2, r->SIDDEST, 1, 0);
    // Several routes to one destination are a configuration the table
    // serves (the lowest PRIORITY wins), no fault.
    LPDIAG(kWord, "s", 3, "more than one route for %s, the lowest priority is taken", r->SIDDEST);
    if (r->PRIORITY < it->second.first) it->second = std::make_pair(r->PRIORITY, std::string(r->SIDNEIGHB));
  }
  (void)freeRTlist(&head);
  if (lphtct(RPMST_ROUTE_BUCKETS, &g.routes) != 0) {
    g.routes = nullptr;
    return RPMST_NO_TABLE;
  }
  for (const auto &dest : order) {
    char neighb[17] = "";
    std::strncpy(neighb, best[dest].second.c_str(), sizeof neighb - 1);
    if (lphtce(g.routes, dest.c_str(), neighb, sizeof neighb) != 0) {
      drop(&g.routes);
      return RPMST_NO_TABLE;
    }
  }
  return 0;
}

int get_route(const char *key, void *value) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int brc = build_routes();
    if (brc != 0) return brc;
    void *data = nullptr;
    if (key != nullptr && lphtge(g.routes, key, &data, nullptr) == 0) {
      if (value != nullptr) {
        char *out = static_cast<char *>(value);
        std::strncpy(out, data != nullptr ? static_cast<const char *>(data) : "", 16);
        out[16] = '\0';
      }
      return 0;
    }
    drop(&g.routes);  // rebuilt once before the answer
  }
  return RPMST_NOT_FOUND;
}

}  // namespace

extern "C" {

int rpmgaria(void) {
  if (!g.params_loaded) {
    g.params_loaded = true;
    (void)rpdprm_load();  // the time-outs; a failed load keeps them
  }
  const int32_t own = zynid_get();
  const int64_t now = now_seconds();
  const std::string host = zynid_nodename();

  AVelem av{};
  const int avrc = getAVelemList(&av);
  RIelem ri{};
  int rirc = getRIelemList(&ri);
  const bool ri_empty = not_found(rirc);
  if (rirc != 0 && !ri_empty) {
    LPDIAG(kWord, "p", 1, "getRiList failed with %d", rirc);
    if (avrc == 0) (void)freeAVlist(&av);
    return 0;
  }
  const RIelem *rows = ri_empty ? nullptr : &ri;

  for (const RIelem *r = rows; r != nullptr; r = r->next) check_row(*r, own, now, host);

  if (avrc == 0) {
    for (const AVelem *a = &av; a != nullptr; a = a->next) {
      if (!vanished(rows, a->ZYNID)) continue;
      const int rc = delAVelem(a->ZYNID);
      LPDIAG(kWord, "p", 2, "AV %s of process %d removed: %d", a->SID, a->ZYNID, rc);
    }
    (void)freeAVlist(&av);
  }

  KTelem list{};
  if (getKTCnPrListByStatus("in", &list) == 0) {
    for (const KTelem *k = &list; k != nullptr; k = k->next) {
      KTelem kt{};
      if (!vanished(rows, k->ZYNID) || !still_overdue(k->CN, "in", rpdprm_values.COMTIMEOUT, now, &kt)) continue;
      if (set_queued(kt) == 0) LPDIAG(kWord, "p", 2, "reset (i) cmd %d of process %d", kt.CN, k->ZYNID);
    }
    (void)freeKTlist(&list);
  }

  list = KTelem{};
  if (getKTCnPrListByStatus("an", &list) == 0) {
    for (const KTelem *k = &list; k != nullptr; k = k->next) {
      KTelem kt{};
      if (k->ZYNID == own) {
        if (getKTelemByCn(k->CN, &kt) == 0 && set_queued(kt) == 0)
          LPDIAG(kWord, "p", 2, "reset own (a) cmd %d !", k->CN);
        continue;
      }
      if (!vanished(rows, k->ZYNID) || !still_overdue(k->CN, "an", rpdprm_values.MONTIMEOUT, now, &kt)) continue;
      if (set_queued(kt) == 0) LPDIAG(kWord, "p", 2, "reset (a) cmd %d of process %d", kt.CN, k->ZYNID);
    }
    (void)freeKTlist(&list);
  }

  if (!ri_empty) (void)freeRIlist(&ri);

  int result = 0;
  list = KTelem{};
  if (getKTCnPrListByStatus("yn", &list) == 0) {
    char gap[RPXDT_INTLEN] = "";
    if (rpdprm("get", "EFIDGAPTIMEOUT", gap) != 0) {
      (void)rpmlog("PARM_UNAVAILABLE", 2, "rpmgaria", "EFIDGAPTIMEOUT", 0);
      result = RPMLOG_FAIL;
    } else {
      for (const KTelem *k = &list; k != nullptr; k = k->next) {
        ETelem et{};
        if (getETelemByCnsk(k->CN, &et) != 0 || et.CNIE != 0) continue;  // forwarded files wait
        KTelem kt{};
        if (getKTelemByCn(k->CN, &kt) != 0 || std::strcmp(kt.STATUS, "yn") != 0) continue;
        char due[RPXDT_DATELEN] = "";
        std::memcpy(due, kt.DTSCHEDULE, sizeof due);
        int64_t due_s = 0;
        if (rpxdt(DT_ADD, due, gap) != 0 || !date_seconds(due, &due_s)) due_s = 0;
        if (due_s >= now) continue;
        if (set_queued(kt) == 0) LPDIAG(kWord, "p", 2, "reset (y) cmd %d, no EERP since %s", kt.CN, kt.DTSCHEDULE);
      }
    }
    (void)freeKTlist(&list);
  }
  return result;
}

void rpm_kill_mw(const char *host, const char *type) {
  if (host == nullptr || type == nullptr) return;
  RIelem ri{};
  if (getRIelemList(&ri) != 0) return;
  for (const RIelem *r = &ri; r != nullptr; r = r->next) {
    if (std::strcmp(r->MNAME, host) != 0 || std::strcmp(r->PTYPE, type) != 0) continue;
    if (r->ZYNID == zynid_get()) continue;  // never this process
    int64_t heartbeat = 0;
    if (!date_seconds(r->DTLASTUSED, &heartbeat)) heartbeat = now_seconds();
    const bool removed = remove_local(*r, heartbeat, true);
    LPDIAG(kWord, "p", 2, "rpm_kill_mw: %s process %d pid %d: %s", type, r->ZYNID, r->PID,
           removed ? "row removed" : "row kept");
  }
  (void)freeRIlist(&ri);
}

int rpmst(int operation, int cache, const char *key, void *value) {
  if (operation != STGET && operation != STUPDT) return RPMST_BAD_OP;
  if (cache != STFLAGSUSPND && cache != STSIDNEIGHB) return RPMST_BAD_CACHE;
  if (cache == STSIDNEIGHB) {
    if (operation == STUPDT) {
      drop(&g.routes);
      return 0;
    }
    return get_route(key, value);
  }
  if (operation == STUPDT && key == nullptr) {
    drop(&g.suspended);
    return 0;
  }
  if (build_suspended() != 0) return RPMST_NO_TABLE;
  if (operation == STGET) {
    if (value != nullptr) *static_cast<int32_t *>(value) = key != nullptr && lphtge(g.suspended, key, nullptr, nullptr) == 0;
    return 0;
  }
  const int32_t flag = value != nullptr ? *static_cast<const int32_t *>(value) : 0;
  if (flag != 0) {
    const int rc = lphtce(g.suspended, key, nullptr, 0);
    return rc == 0 || rc == 2 ? 0 : RPMST_FAIL;
  }
  (void)lphtde(g.suspended, key);  // not in the set is fine
  return 0;
}

int rpm_defer_lt(int on) {
  lpmsg_hold_lt(on != 0 ? 1 : 0);
  if (on == 0) (void)lpmsg_flush_lt();  // failures are traced by the writer
  return 0;
}

}  // extern "C"
