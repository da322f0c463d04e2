// Station data and session limits of the transmitter.
//
// Station data (the first NK row and the partner's EERP_OUT) is read once
// per station and cached until a station flush.  Each station met with a
// ready command gets a limit entry: its PSESSIONS, its base delay (DELAY)
// and the current delay, which grows stepwise by the DTCONNnn parameters
// after sessions that ended with a non-zero exit code and falls back to the
// base after a successful one.  A station flush marks the entries, and the
// next ready command of the station refreshes PSESSIONS and DELAY, so that
// an operator's change of a station's limits takes effect without a
// restart.  The session list holds the senders this transmitter started
// (pid, station); a sender's end frees its session and, when it failed,
// counts a failed attempt for each command it was started for.
//
// Invariants:
//  1. current_sessions of an entry equals the session-list nodes of its
//     station; neither goes below 0.
//  2. The delay of an entry is never below its base delay.
#include "server/xmt/xmtlimit.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <vector>

#include "core/base/dbcodes.h"
#include "core/db/exec.h"
#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/db/txguard.h"
#include "core/monsvc/followjob.h"
#include "core/tables/btav.h"
#include "core/tables/fieldcache.h"
#include "core/tables/kt.h"
#include "core/tables/lockorder.h"
#include "core/tables/rpodat.h"
#include "core/tables/sk.h"
#include "core/tables/station.h"
#include "server/xmt/xmtloop.h"
#include "util/kox_dattim.h"

namespace {

constexpr const char *kWord = "rptlim";
constexpr const char *kDefaultStep = "00/00/00 00:01:00";

struct Station {
  char protocol[3] = "";
  int16_t flagsuspnd = 0;
  int16_t priority = 0;
  char autodial[3] = "";
  char eerp_out[12] = "";
  int32_t delay = 0;
  int32_t psessions = 0;
};

struct Session {
  int32_t pid;
  std::string sid;
};

struct Limits {
  std::map<std::string, Station> stations;
  std::vector<zyn::xmt::SidInfo> entries;
  std::list<Session> sessions;  // newest first
  int16_t active = 0;
};
Limits g;

int16_t max_senders() {
  int16_t n = 1;
  (void)rpdprm("get", "MAXSENDERS", &n);  // a missing parameter keeps the database's default
  return n;
}

zyn::xmt::SidInfo *find_entry(const std::string &sid) {
  for (auto &e : g.entries)
    if (e.sid == sid) return &e;
  return nullptr;
}

int32_t later(int32_t a, int32_t b) { return kox_time_cmp(a, b) < 0 ? b : a; }

}  // namespace

int32_t zyn::xmt::connect_delay(int32_t n) {
  char value[41] = "";
  const char *text = kDefaultStep;
  for (int32_t i = n > 99 ? 99 : n; i >= 1; --i) {
    char name[12];
    std::snprintf(name, sizeof name, "DTCONN%02d", static_cast<int>(i));
    if (rpdprm("get", name, value) == 0 && value[0] != '\0') {
      text = value;
      break;
    }
  }
  int64_t seconds = 60;
  if (rpxdt_interval_to_seconds(text, &seconds) != 0) seconds = 60;
  return static_cast<int32_t>(seconds);
}

namespace {

bool hold_after_error_job() {
  char v[4] = "";
  if (rpdprm("get", "JSERRHOLD", v) != 0) return false;
  const char c = v[0];
  return c == 'J' || c == 'Y' || c == 'j' || c == 'y';
}

// A failed attempt of the ready send command cn.  in_session_end: a failed
// DTSCHEDULE write leaves the command alone.
void failed_attempt(int32_t cn, bool in_session_end) {
  zyn::sql::TxGuard tx;
  // Every table the attempt reads or writes, in the global lock order, before
  // its first statement: the command row comes first below, but the job-start
  // match and the field cache then read the job-start entries, the send job,
  // its send entry, file and recipient, which every other transaction locks
  // before KT (core/tables/lockorder.h).  A process that took KT first and
  // then waited for SK or SE could wait for one that waits for it, for good.
  zyn::tabfw::take_early({"JS", "SE", "VD", "SK", "ET", "KT"});
  KTelem kt{};
  if (getKTStatusByCn(cn, &kt) != 0 || std::strcmp(kt.STATUS, "fn") != 0) return;
  char cntext[12];
  std::snprintf(cntext, sizeof cntext, "%d", static_cast<int>(cn));
  char now_text[20] = "";
  (void)rpxdt(DT_NOW, now_text);  // an empty date schedules at once as well
  const int crc = rpdcch(DBCUPDT, cntext, "DTSCHEDULE", now_text, 20);
  if (crc != 0) {
    (void)rpxlog("SENDER", "FUNCTION_FAILED", 3, in_session_end ? "session_ended" : "rpt, reschedule_cmds", "rpdcch",
                 static_cast<long>(crc), 0);
    if (in_session_end) return;
  }
  if (getKTStatusByCn(cn, &kt) != 0 || std::strcmp(kt.STATUS, "fn") != 0) return;
  const int jrc = start_err_job(cn);
  std::strcpy(kt.STATUS, jrc == RPMJOBS_MATCHED && hold_after_error_job() ? "hn" : "fn");
  kt.CN = cn;
  if (updKTStatus(&kt) != 0) return;  // rolled back: the command stays as it was
  (void)tx.commit();                  // a failed commit leaves the row as it was
}

}  // namespace

extern "C" {

int getprot(int code, char *protocol, int16_t *flagsuspnd, const char *sid, int16_t *priority, char *autodial,
            char *eerp_out, int32_t *delay, int32_t *psessions) {
  if (code == GETPROT_FLUSH) {
    g.stations.clear();
    for (auto &e : g.entries) e.refresh = true;
    return 0;
  }
  auto it = g.stations.find(sid);
  if (it == g.stations.end()) {
    NKelem head{};
    const int rc = getNKelemListBySid(sid, &head);
    if (rc != 0) {
      const int level = rc == RPDSQL_NO_ROW || rc == DBI_W_END_FETCH ? 3 : 1;
      LPDIAG(kWord, "x", level, "getprot cursor returns %d for %s", rc, sid);
      (void)freeNKlist(&head);
      return rc;
    }
    Station s;
    std::snprintf(s.protocol, sizeof s.protocol, "%s", head.PROTOCOL);
    s.flagsuspnd = head.FLAGSUSPND;
    s.priority = head.PRIORITY;
    std::snprintf(s.autodial, sizeof s.autodial, "%s", head.AUTODIAL);
    s.delay = head.DELAY;
    s.psessions = head.PSESSIONS < 0 ? max_senders() : head.PSESSIONS;
    (void)freeNKlist(&head);
    char eerp[12] = "";
    if (rpodat(RPODAT_EERP_OUT, sid, eerp, nullptr, nullptr) == 0) std::snprintf(s.eerp_out, sizeof s.eerp_out, "%s", eerp);
    it = g.stations.emplace(sid, s).first;
  }
  const Station &s = it->second;
  if (protocol != nullptr) std::memcpy(protocol, s.protocol, sizeof s.protocol);
  if (flagsuspnd != nullptr) *flagsuspnd = s.flagsuspnd;
  if (priority != nullptr) *priority = s.priority;
  if (autodial != nullptr) std::memcpy(autodial, s.autodial, sizeof s.autodial);
  if (eerp_out != nullptr) std::memcpy(eerp_out, s.eerp_out, sizeof s.eerp_out);
  if (delay != nullptr) *delay = s.delay;
  if (psessions != nullptr) *psessions = s.psessions;
  return 0;
}

void store_sid_info(const char *sid, int32_t psessions, int32_t delay) {
  if (zyn::xmt::SidInfo *e = find_entry(sid); e != nullptr) {
    if (!e->refresh) return;
    e->refresh = false;
    e->psessions = psessions;
    e->base_delay = delay;
    e->delay = e->consecutive_errors == 0 || e->delay < delay ? delay : e->delay;
    return;
  }
  if (g.entries.size() >= MAX_SID_INFO) {
    (void)rpxlog("XMIT", "FUNCTION_FAILED", 3, "store_sid_info", "MAX_SID_INFO reached. ",
                 static_cast<long>(g.entries.size()), 0);
    return;
  }
  zyn::xmt::SidInfo e;
  e.sid = sid;
  e.psessions = psessions;
  e.delay = delay;
  e.base_delay = delay;
  g.entries.push_back(e);
}

int max_session_reached(const char *sid) {
  if (static_cast<int64_t>(g.sessions.size()) > max_senders()) return 1;
  zyn::xmt::SidInfo *e = find_entry(sid);
  if (e == nullptr) return 0;
  const int active_rows = getAVCountBySid(sid);
  if (e->psessions <= active_rows) return 1;
  if (e->psessions <= e->current_sessions) return 1;
  int32_t last = e->last_start;
  AVelem head{};
  if (getAVelemListList(sid, &head) == 0) {
    for (const AVelem *a = &head; a != nullptr; a = a->next) {
      int32_t t = 0;
      if (a->DTLASTCONN[0] != '\0' && dattim2long(a->DTLASTCONN, &t) == 0) last = later(last, t);
    }
  }
  (void)freeAVlist(&head);
  if (last == 0 || e->delay <= 0) return 0;
  const int32_t ready_at = static_cast<int32_t>(static_cast<uint32_t>(last) + static_cast<uint32_t>(e->delay));
  if (kox_time_cmp(kox_time(nullptr), ready_at) < 0) {
    set_next_wakeup(ready_at);
    return 1;
  }
  return 0;
}

int sender_available(void) { return g.active < max_senders() ? 1 : 0; }

int sender_active(void) { return g.active > 0 ? 1 : 0; }

void sender_started(int32_t cn, const xmt_event *ev) {
  (void)cn;  // the started list of the scheduling pass keeps the command
  session_started(ev->station, ev->pid);
  ++g.active;
}

void sender_ended(const xmt_event *ev) {
  session_ended(ev->station, ev->pid, ev->exit_code);
  if (g.active > 0) --g.active;
}

void session_started(const char *sid, int32_t pid) {
  zyn::xmt::SidInfo *e = find_entry(sid);
  if (e == nullptr) {
    (void)rpxlog("XMIT", "FUNCTION_FAILED", 3, "session_started", "sid_neighb not found. ", 0L, 0);
    return;
  }
  if (e->current_sessions < 0) {
    (void)rpxlog("XMIT", "FUNCTION_FAILED", 3, "session_started", "i_current_session < 0",
                 static_cast<long>(e->current_sessions), 0);
    return;
  }
  if (pid == 0) {
    (void)rpxlog("XMIT", "FUNCTION_FAILED", 3, "session_started", "invalid pid.", 0L, 0);
    return;
  }
  ++e->current_sessions;
  e->last_start = kox_time(nullptr);
  g.sessions.push_front(Session{pid, sid});
}

void session_ended(const char *sid, int32_t pid, int32_t exit_code) {
  if (sid == nullptr || pid == 0) {
    (void)rpxlog("XMIT", "FUNCTION_FAILED", 3, "session_ended", "invalid pid.", static_cast<long>(pid), 0);
    return;
  }
  auto node = g.sessions.begin();
  while (node != g.sessions.end() && node->pid != pid) ++node;
  if (node == g.sessions.end()) {
    LPDIAG(kWord, "x", 3, "session_ended: no session of pid %d", static_cast<int>(pid));
    return;
  }
  const std::string station = node->sid;
  g.sessions.erase(node);
  zyn::xmt::SidInfo *e = find_entry(station);
  if (e == nullptr) {
    (void)rpxlog("XMIT", "FUNCTION_FAILED", 3, "session_ended", "sid_neighb not found", 0L, 0);
    return;
  }
  const std::vector<int32_t> cns = zyn::xmt::started_remove(pid);
  if (e->current_sessions <= 0) {
    (void)rpxlog("XMIT", "FUNCTION_FAILED", 3, "session_ended",
                 e->current_sessions < 0 ? "i_current_session < 0" : "double decrement?",
                 static_cast<long>(e->current_sessions), 0);
  } else {
    --e->current_sessions;
    if (exit_code == 0) {
      e->consecutive_errors = 0;
      e->delay = e->base_delay;
    } else {
      ++e->consecutive_errors;
      const int32_t step = zyn::xmt::connect_delay(e->consecutive_errors);
      e->delay = step > e->base_delay ? step : e->base_delay;
      LPDIAG(kWord, "x", 2, "error during connect , set delay for %s to %d", station.c_str(), static_cast<int>(e->delay));
      (void)reschedule_cmds(station.c_str());  // always 0
    }
  }
  if (exit_code != 0)
    for (int32_t cn : cns) failed_attempt(cn, true);
}

int reschedule_cmds(const char *sid) {
  for (int32_t cn : zyn::xmt::unhandled_send_jobs(sid)) failed_attempt(cn, false);
  return 0;
}

int start_err_job(int32_t cn) {
  SKelem sk{};
  int rc = getSKelemByCn(cn, &sk);
  if (rc != 0) return rc;
  if (sk.DTBEGSEND[0] == '\0') (void)rpxdt(DT_NOW, sk.DTBEGSEND);  // no date: the attempt still counts
  ++sk.CNTSENDATT;
  ++sk.CNTRETRY;
  if ((rc = updSKBegSend(&sk)) != 0) return rc;
  return rpmjobs(cn, 0, 0);
}

}  // extern "C"

namespace zyn::xmt {

const SidInfo *sid_info(const std::string &sid) { return find_entry(sid); }
int session_count() { return static_cast<int>(g.sessions.size()); }
int active_senders() { return g.active; }
void limits_reset() { g = Limits{}; }

}  // namespace zyn::xmt
