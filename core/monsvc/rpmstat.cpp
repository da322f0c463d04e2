// Transfer statistics and the monitor's load check.
//
// rpmstat writes one record per call into the statistics log (data set
// DSN_STAT_LOG, "rlstat.log" in the database directory) in the layout chosen
// by parameter STATISTICS (1 and 3 short, 2 and 4 with numbers, 5 to 7 the
// full line, 8 the semicolon-separated line with the ODETTE ids), rotates the
// log when this process has written more than RLSTATMAXSIZE bytes to it, and
// with SSCREATE 1 inserts the transfer-history row (table SS).  The log is
// opened and closed for every record, under the log file's lock, so that the
// lines of several processes stay apart.
//
// The load check keeps the durations of the monitor's last 1000 internal
// commands in a ring and, every STATCHECKINT, estimates how long the queued
// commands will take.
//
// Invariants:
//   1. Records in status "a..." or "h..." (queued, held) are written only at
//      level 8.
//   2. The byte count travels whole (64-bit) into the line and the SS row.
//   3. SSCREATE, STATCHECKINT and HEAVYDUTY are read once per process;
//      STATISTICS at every call.
//
// Uses: the parameter service, the environment (DSN_STAT_LOG), the log
// files, the data-set-name service, the event log, the date service, the
// utility library's rotation, and the tables SS, OP, RT and KT.
#include "core/monsvc/rpmstat.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/eventlog.h"
#include "core/base/logfile.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/tables/kt.h"
#include "core/tables/routing.h"
#include "core/tables/ss.h"
#include "core/tables/station.h"
#include "util/kox_dattim.h"
#include "util/kox_diag.h"

namespace {

constexpr const char *kWord = "RPMSTAT";
constexpr int32_t kDefaultMaxSize = 2000000;
constexpr const char *kDefaultInterval = "00/00/00 01:00:00";

struct StatState {
  bool first_done = false;
  std::string path;        // the statistics log, empty when it cannot be resolved
  int64_t size = 0;        // bytes of the log as this process counts them
  int16_t sscreate = 0;
};

struct LoadState {
  bool started = false;
  int32_t ring[RPMSTAT_RING] = {};
  int next = 0;
  int64_t count = 0;       // every duration recorded
  int64_t last_check = 0;  // seconds
  int64_t interval = 0;    // STATCHECKINT in seconds
  bool heavy_read = false;
  int64_t heavy = 0;       // HEAVYDUTY in seconds
};

StatState &stat_state() {
  static StatState s;
  return s;
}

LoadState &load_state() {
  static LoadState s;
  return s;
}

std::string text_or(const char *v, const char *dflt) { return v != nullptr ? v : dflt; }

// An interval parameter in seconds (0 when it cannot be read or converted).
int64_t interval_seconds(const char *name) {
  char value[RPXDT_INTLEN + 1] = "";
  if (rpdprm("get", name, value) != 0) std::snprintf(value, sizeof value, "%s", kDefaultInterval);
  int64_t seconds = 0;
  if (rpxdt_interval_to_seconds(value, &seconds) != 0) seconds = 0;
  return seconds;
}

// The ODETTE id of a station ("" when there is none).
std::string odette_id(const std::string &sid) {
  if (sid.empty() || sid.size() > 16) return "";
  OPelem op{};
  std::string id;
  if (getOPelemBySid(sid.c_str(), &op) == 0) id.assign(op.ODETTEID, strnlen(op.ODETTEID, sizeof op.ODETTEID - 1));
  std::memset(&op, 0, sizeof op);  // the row holds passwords
  return id;
}

std::string neighbour_of(const std::string &sid) {
  if (sid.empty() || sid.size() > 16) return "";
  RTelem rt{};
  if (getRTelemBySid(sid.c_str(), &rt) != 0) return "";
  return std::string(rt.SIDNEIGHB, strnlen(rt.SIDNEIGHB, sizeof rt.SIDNEIGHB - 1));
}

template <size_t N>
void put(char (&field)[N], const std::string &text) {
  const size_t n = std::min(text.size(), N - 1);
  text.copy(field, n);
  field[n] = '\0';
}

std::string part(const std::string &date, bool time_part) {
  if (!time_part) return date.substr(0, 10);
  return date.size() > 11 ? date.substr(11) : "";
}

}  // namespace

extern "C" {

int rpmstat(int16_t direction, int32_t cn, int32_t cn2, const char *uid, const char *vdsn, const char *dsn,
            const char *dtcreat, const char *sidorig, const char *siddest, const char *label, const char *dtend,
            int64_t bytes, int64_t /*size*/, const char *format, int32_t sendatt, const char *status,
            const char *delreason, const char *action) {
  StatState &g = stat_state();
  int32_t maxsize = 0;
  if (rpdprm("get", "RLSTATMAXSIZE", &maxsize) != 0 || maxsize < 1) maxsize = kDefaultMaxSize;
  int32_t numlogs = 0;
  if (rpdprm("get", "NUMRLSTATS", &numlogs) != 0 || numlogs < 1) numlogs = 0;
  int16_t level = 1;
  if (rpdprm("get", "STATISTICS", &level) != 0) level = 1;

  if (!g.first_done) {
    g.first_done = true;
    char path[LPENV_VALUE_SIZE] = "";
    if (lpenv(LPENV_GETENV, "DSN_STAT_LOG", path) == 0) g.path.assign(path, strnlen(path, sizeof path - 1));
    if (numlogs >= 1) (void)rpxlog_prepare_rotation(g.path.c_str(), numlogs);
    int64_t size = 0;
    if (!g.path.empty() && lpdsn(DSN_SIZE, g.path.c_str(), &size) == 0) g.size = size;
    if (rpdprm("get", "SSCREATE", &g.sscreate) != 0) g.sscreate = 0;
  }
  if (level == 0 && g.sscreate != 1) return 0;

  const char *dirtext = direction == 0 ? "R " : direction == 1 ? "S " : direction == 2 ? "Q " : "?";
  const std::string orig = text_or(sidorig, "");
  const std::string dest = text_or(siddest, "");
  std::string station;
  if ((orig.empty() && dest.empty()) || (direction == 1 && dest.empty()) || (direction != 1 && orig.empty()))
    station = "?sid?";
  else if (!orig.empty() && !dest.empty() && level >= 7)
    station = orig + "-" + dest;
  else if (direction == 1)
    station = dest;
  else if (direction == 0 || direction == 2)
    station = orig;
  else
    station = "???";
  const std::string lbl = text_or(label, "-");
  const std::string end = text_or(dtend, "- -");
  const std::string st = text_or(status, "-");
  const std::string reason = delreason != nullptr && delreason[0] != '\0' ? delreason : "-";
  const std::string fmt = text_or(format, "-");
  const std::string act = text_or(action, "");
  const std::string vd = text_or(vdsn, "");
  const std::string file = text_or(dsn, "");
  const std::string created = text_or(dtcreat, "");

  if ((st[0] == 'a' || st[0] == 'h') && level != 8) return 0;

  int64_t fsize = 0;
  if (!file.empty() && lpdsn(DSN_SIZE, file.c_str(), &fsize) != 0) fsize = 0;

  int result = 0;
  if (level != 0) {
    LPLOG *log = g.path.empty() ? nullptr : lplgop(g.path.c_str(), LPLOG_APPEND);
    if (log == nullptr) {
      result = 99;
    } else {
      int n = 0;
      const long c1 = cn, c2 = cn2;
      const auto b = static_cast<long long>(bytes), s = static_cast<long long>(fsize);
      switch (level) {
        case 1:
        case 3:
          n = lplog_printf(log, "%s %s  %s  %s\n", act.c_str(), station.c_str(), created.c_str(), file.c_str());
          break;
        case 2:
        case 4:
          n = lplog_printf(log, "%s %s  %5ld %6ld %s  %s  %s  %lld\n", act.c_str(), station.c_str(), c1, c2,
                           created.c_str(), vd.c_str(), file.c_str(), s);
          break;
        case 5:
        case 6:
        case 7:
          n = lplog_printf(log, "%s %010ld%010ld %s %s %s %s %s %s %lld %lld %s %ld %s %s %s\n", act.c_str(), c1, c2,
                           lbl.c_str(), vd.c_str(), station.c_str(), created.c_str(), end.c_str(), file.c_str(), b,
                           s, fmt.c_str(), static_cast<long>(sendatt), st.c_str(), reason.c_str(), dirtext);
          break;
        case 8: {
          if (g.size == 0) {
            char lid[RPDPRM_ZYNENV_MAX + 1] = "";
            (void)rpdprm("get", "LID", lid);  // no LID: an empty id
            const int h = lplog_printf(log, "'%s'\n", odette_id(lid).c_str());
            if (h > 0) n += h;
          }
          const std::string oid_orig = odette_id(orig);
          const std::string oid_neighb = odette_id(neighbour_of(direction == 1 ? dest : orig));
          const std::string oid_dest = odette_id(dest);
          const int m = lplog_printf(
              log, "%s;%010ld%010ld;%s;%s;%s;%s;%s;%s;%s;%s;%lld;%lld;%s;%ld;%s;%s;%s;'%s';'%s';'%s'\n", act.c_str(),
              c1, c2, lbl.c_str(), vd.c_str(), station.c_str(), part(created, false).c_str(),
              part(created, true).c_str(), part(end, false).c_str(), part(end, true).c_str(), file.c_str(), b, s,
              fmt.c_str(), static_cast<long>(sendatt), st.c_str(), reason.c_str(), dirtext, oid_orig.c_str(),
              oid_neighb.c_str(), oid_dest.c_str());
          if (m > 0) n += m;
          break;
        }
        default:
          n = lplog_printf(log, "Warning: unknown STATISTICS level\n");
          break;
      }
      if (lplgcl(log) != 0) LPDIAG(kWord, "s", 1, "rpmstat (): the statistics log cannot be closed");
      if (n > 0) g.size += n;
      if (g.size > maxsize && !g.path.empty()) {
        LPDIAG(kWord, "s", 1, "rpmstat (): start writing a new rlstat file.");
        (void)kox_LogfileRenLogs(g.path.c_str(), numlogs, 0);
        g.size = 0;
      }
    }
  }

  if (g.sscreate == 1) {
    SSelem ss{};
    const bool sqs = act == "SQS";
    ss.CN = sqs ? cn2 : cn;
    ss.CNSK = sqs ? cn : cn2;
    put(ss.UID, text_or(uid, ""));
    put(ss.DIRECTION, std::string(dirtext, 1));
    put(ss.LABEL, lbl);
    put(ss.VDSN, vd);
    put(ss.DSN, file);
    if (station != "?sid?") {
      put(ss.SIDDEST, dest);
      put(ss.SIDORIG, orig);
    }
    put(ss.DTCREAT, created);
    put(ss.DTEND, end);
    ss.BYTES = bytes;
    ss.ZYNSIZE = static_cast<int32_t>(static_cast<uint64_t>(fsize) & 0xffffffffu);
    ss.SENDATT = sendatt;
    put(ss.FORMAT, fmt.substr(0, 1));
    put(ss.STATUS, st);
    put(ss.DELREASON, reason);
    put(ss.ACTION, act);
    if (level == 8 && cn2 != 0) (void)delSSelem(cn);  // no row of cn yet is fine
    const int rc = insSSelem(&ss);
    if (rc != 0) {
      LPDIAG(kWord, "s", 1, "rpmstat (): SS row of %d cannot be inserted: %d", cn, rc);
      (void)rpxlog("SENDER", "NO_STATREC", 3, dest.c_str(), static_cast<int32_t>(0), static_cast<int32_t>(rc), 0);
    }
  }
  return result;
}

int rpmstat_cmdtime(int32_t microseconds) {
  LoadState &l = load_state();
  const int64_t now = static_cast<uint32_t>(kox_time(nullptr));
  if (!l.started) {
    l.started = true;
    l.last_check = now;
  }
  if (l.interval == 0) l.interval = interval_seconds("STATCHECKINT");
  l.ring[l.next] = microseconds;
  ++l.count;
  l.next = (l.next + 1) % RPMSTAT_RING;
  if (now - l.last_check > l.interval) {
    (void)rpmstat_loadcheck();  // its message reports itself
    l.last_check = now;
  }
  return 0;
}

int rpmstat_loadcheck(void) {
  LoadState &l = load_state();
  const int n = static_cast<int>(l.count < RPMSTAT_RING ? l.count : RPMSTAT_RING);
  if (!l.heavy_read) {
    l.heavy_read = true;
    l.heavy = interval_seconds("HEAVYDUTY");
  }
  int64_t sum = 0;
  for (int i = 0; i < n; ++i) sum += l.ring[i];
  const int64_t average = n > 0 ? sum / n : 0;

  KTelem head{};
  int64_t queued = 0;
  if (getKTCnPrListByStatus("qn", &head) == 0) {
    for (const KTelem *k = &head; k != nullptr; k = k->next) ++queued;
    (void)freeKTlist(&head);
  }
  int64_t estimate = queued * average / 1000 / 1000;
  const bool heavy = estimate > l.heavy;
  int32_t unit = 0;
  if (estimate > 60) {
    estimate /= 60;
    unit = 1;
    if (estimate > 60) {
      estimate /= 60;
      unit = 2;
    }
  }
  return rpxlog("MONITOR", heavy ? "HEADYDUTY" : "INFOSTATUS", 4, static_cast<int32_t>(queued),
                static_cast<int32_t>(average / 1000), static_cast<int32_t>(estimate), unit, 0);
}

}  // extern "C"
