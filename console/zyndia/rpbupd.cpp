// List refresh and the old-style lists (rpbupd).
//
// The old-style lists hold nothing between calls: a page is read from the
// tables, and its lines keep their keys in the extra values, which the
// refresh reads to fetch the command rows of the lines again.  A row
// counter starts at minus the lines of the earlier pages and counts every
// line that qualifies; lines reached at 0 or below lie on earlier pages,
// a counter above the lines per page ends the page.
#include "console/zyndia/rpbupd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/zyndia/listhead.h"
#include "console/zyndia/memlists.h"
#include "console/zyndia/mlst.h"
#include "console/zyndia/rpbcpy_rows.h"
#include "console/zyndia/rpbcpy_text.h"
#include "core/base/hexdump.h"
#include "core/base/lpdiag.h"
#include "core/base/rpdprm.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/kt.h"
#include "core/tables/vd.h"
#include "util/kox_dattim.h"

namespace {

using zyn::dia::get_number;
using zyn::dia::get_value;
using zyn::dia::kActionFail;
using zyn::dia::kNoTransfer;
using zyn::dia::put_number;
using zyn::dia::put_short_date;
using zyn::dia::put_states;
using zyn::dia::put_value;
using zyn::dia::state_of;

constexpr const char *kWord = "rpbdpg";
constexpr int kFail = kActionFail;

bool matches(const std::string &text, const std::string &pattern) {
  return lp_wildcard_match(text.c_str(), pattern.c_str()) != 0;
}

// The status letter and one date of a command row; found false without it.
struct Command {
  bool found = false;
  std::string status, date;
};
enum class Date { schedule, done };

Command command_of(int32_t cn, Date which) {
  Command c;
  KTelem kt{};
  if (cn < 1 || getKTelemByCn(cn, &kt) != 0) return c;
  c.found = true;
  c.status = kt.STATUS;
  c.date = which == Date::schedule ? kt.DTSCHEDULE : kt.DTDONE;
  return c;
}

// The patterns and paging of a page: lines per page, the head fields.
struct Page {
  int per_page = 0;
  std::string f[7];  // the caller's fields 1 to 6
};

// Starts a page: the extra values, the cleared stream, the head.  False
// when a stream fails.
bool start_page(LPBVS *list, LPBVS *caller, int extras_per_line, Page &p) {
  int16_t st = 0, n = 0;
  if (lpbgva(&st, &n, list) != 0) return false;
  p.per_page = std::max(0, (n - 5) / 6);
  if (p.per_page > 0 && lpbevs(&st, list, static_cast<int16_t>(extras_per_line * p.per_page)) != 0) return false;
  if (lpbcvs(&st, list) != 0) return false;
  for (int i = 2; i <= 6; ++i)
    if (!get_value(caller, i, p.f[i])) return false;
  if (p.f[4].empty()) p.f[4] = "*";  // no user given: every user
  if (p.f[6].empty()) p.f[6] = "365";
  return zyn::dia::put_now(list, 1) && put_value(list, 3, p.f[4]) && put_value(list, 4, p.f[5]);
}

// The send entries of the sender pattern, ascending.
std::vector<int32_t> send_entries(const std::string &sender) {
  std::vector<int32_t> cns;
  int32_t cn = 0;
  char uid[22] = "";
  int rc = zyn::sql::exec("DECLARE rpbsec CURSOR FOR SELECT cn, uidsender FROM se", zyn::sql::in(),
                          zyn::sql::out(cn, uid));
  while (rc == 0) {
    if (matches(uid, sender)) cns.push_back(cn);
    uid[0] = '\0';
    rc = zyn::sql::exec("FETCH rpbsec", zyn::sql::out(cn, uid));
  }
  (void)zyn::sql::exec("CLOSE rpbsec");  // read only
  std::sort(cns.begin(), cns.end());
  return cns;
}

// Whether a local file of the send entry matches the pattern ('*' first:
// every send entry).
bool file_matches(int32_t cn, const std::string &pattern) {
  if (!pattern.empty() && pattern[0] == '*') return true;
  char dsn[256] = "";
  bool found = false;
  int rc = zyn::sql::exec("DECLARE rpbvdc CURSOR FOR SELECT dsnlocal FROM vd WHERE cn = ?", zyn::sql::in(cn),
                          zyn::sql::out(dsn));
  while (rc == 0 && !found) {
    found = matches(dsn, pattern);
    rc = zyn::sql::exec("FETCH rpbvdc", zyn::sql::out(dsn));
  }
  (void)zyn::sql::exec("CLOSE rpbvdc");  // read only
  return found;
}

// Line k of a list: VDSN, station, the date (when given) and the states.
bool write_line(LPBVS *list, int k, const std::string &vdsn, const std::string &station, const std::string &date,
                int32_t first, int32_t second, int32_t third) {
  const int b = 6 * (k - 1);
  if (!put_value(list, b + 6, vdsn) || !put_value(list, b + 7, station)) return false;
  if (!date.empty() && !put_short_date(list, b + 8, date.c_str())) return false;
  return put_states(list, b + 10, first, second, third);
}

// The third state and date of a transfer or delivery: a blank without one.
struct Transfer {
  int32_t state = kNoTransfer;
  std::string date;
};

}  // namespace

extern "C" int rpbold_ddt1_page(LPBVS *list, LPBVS *caller, int16_t page, int16_t *lines, int16_t *count) {
  int16_t filled = 0;
  long counter = 0;
  if (lines != nullptr) *lines = 0;
  if (count != nullptr) *count = 0;
  Page p;
  if (!start_page(list, caller, 2, p)) return kFail;
  const long per_page = p.per_page;
  counter = -static_cast<long>(page) * per_page;
  for (const int32_t cn : send_entries(p.f[4])) {
    if (counter > per_page) break;
    if (!file_matches(cn, p.f[5])) continue;
    const Command se = command_of(cn, Date::schedule);
    if (!se.found) continue;
    for (const zyn::dia::Recipient &r : zyn::dia::recipients_of("cnse", cn)) {
      if (!matches(r.siddest, p.f[2]) || !matches(r.uid, p.f[3])) continue;
      if (++counter > per_page) break;
      if (counter < 1) continue;
      const int k = static_cast<int>(counter);
      Transfer t{kNoTransfer, se.date};
      if (r.cnsk >= 1) {
        const Command sk = command_of(r.cnsk, Date::schedule);
        t = {state_of(sk.status.c_str()), sk.date};
      }
      if (!write_line(list, k, r.vdsn, r.siddest, t.date, state_of(se.status.c_str()), state_of(r.statuset.c_str()),
                      t.state) ||
          !put_number(list, -(2 * k - 1), cn) || !put_number(list, -2 * k, r.cnsk))
        return kFail;
      filled = static_cast<int16_t>(k);
    }
  }
  if (lines != nullptr) *lines = filled;
  if (count != nullptr) *count = static_cast<int16_t>(std::max(counter, static_cast<long>(filled)));
  return 0;
}

extern "C" int rpbold_ddtr_page(LPBVS *list, LPBVS *caller, int16_t page, int16_t *lines, int16_t *count) {
  int16_t filled = 0;
  if (lines != nullptr) *lines = 0;
  if (count != nullptr) *count = 0;
  Page p;
  if (!start_page(list, caller, 3, p)) return kFail;
  char now[RPXDT_DATELEN] = "";
  if (rpxdt(DT_NOW, now) != 0) return kFail;
  const int32_t limit_time = zyn::dia::days_back(now, p.f[6].c_str(), kWord, "dpg 2:");
  char lid[LPENV_VALUE_SIZE] = "";
  if (rpdprm("get", "LID", lid) != 0) lid[0] = '\0';  // no local station: no row is the local one
  // The local recipient rows, ascending by incoming file.
  std::vector<zyn::dia::Recipient> rows;
  {
    char vdsn[28] = "", uid[22] = "", statuset[4] = "";
    int32_t cnie = 0, cniz = 0;
    auto out = [&] { return zyn::sql::out(vdsn, uid, cnie, cniz, statuset); };
    int rc = zyn::sql::exec("DECLARE rpbetr CURSOR FOR SELECT vdsn, uid, cnie, cniz, statuset FROM et WHERE "
                            "siddest = ? AND cnie > 0",
                            zyn::sql::in(lid), out());
    while (rc == 0) {
      if (matches(uid, p.f[4])) {
        zyn::dia::Recipient r;
        r.vdsn = vdsn;
        r.uid = uid;
        r.cnie = cnie;
        r.cniz = cniz;
        r.statuset = statuset;
        rows.push_back(r);
      }
      cniz = 0;
      statuset[0] = '\0';
      rc = zyn::sql::exec("FETCH rpbetr", out());
    }
    (void)zyn::sql::exec("CLOSE rpbetr");  // read only
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.cnie < b.cnie; });
  const long per_page = p.per_page;
  long counter = -static_cast<long>(page) * per_page;
  const bool every_file = p.f[5] == "*";
  for (const zyn::dia::Recipient &r : rows) {
    if (counter > per_page) break;
    Transfer t;
    if (r.cniz < 1) {
      if (!every_file) continue;
    } else {
      const Command iz = command_of(r.cniz, Date::done);
      if (!iz.found) continue;
      t = {state_of(iz.status.c_str()), iz.date};
      int32_t done = 0;
      if (iz.status[0] == 'e' && dattim2long(iz.date.c_str(), &done) == 0 && done < limit_time) continue;
      if (!every_file) {
        IZelem z{};
        if (getIZelemByCn(r.cniz, &z) != 0 || !matches(z.DSNLOCAL, p.f[5])) continue;
      }
    }
    IEelem ie{};
    if (getIEelemByCn(r.cnie, &ie) != 0 || !matches(ie.SIDSENDER, p.f[2]) || !matches(ie.UIDSENDER, p.f[3]))
      continue;
    const Command file = command_of(r.cnie, Date::done);
    if (!file.found) continue;
    if (++counter > per_page) break;
    if (counter < 1) continue;
    const int k = static_cast<int>(counter);
    const std::string date = zyn::dia::is_digit(t.date.empty() ? '\0' : t.date[0]) ? t.date : "";
    if (!put_number(list, -(3 * k - 2), r.cnie) || !put_number(list, -(3 * k - 1), r.cniz) ||
        !put_value(list, -3 * k, r.uid) ||
        !write_line(list, k, r.vdsn, ie.SIDSENDER, date, state_of(file.status.c_str()), state_of(r.statuset.c_str()),
                    t.state))
      return kFail;
    filled = static_cast<int16_t>(k);
  }
  if (lines != nullptr) *lines = filled;
  if (count != nullptr) *count = static_cast<int16_t>(std::max(counter, static_cast<long>(filled)));
  return 0;
}

namespace {

// The old-style refresh of DDT1's lines.
int refresh_sent(LPBVS *list, int lines) {
  if (!zyn::dia::put_now(list, 1)) return kFail;
  for (int k = 1; k <= lines; ++k) {
    long cn = 0;
    std::string station;
    if (!get_number(list, -(2 * k - 1), cn) || !get_value(list, 6 * (k - 1) + 7, station)) return kFail;
    const Command se = command_of(static_cast<int32_t>(cn), Date::schedule);
    std::string date = se.date;
    const auto rows = zyn::dia::recipients_of("cnse", static_cast<int32_t>(cn));
    const auto r = zyn::dia::first_of(rows, [&](const auto &x) { return x.siddest == station; });
    const int32_t cnsk = r ? r->cnsk : 0;
    int32_t third = kNoTransfer;
    if (cnsk >= 1) {
      if (!put_number(list, -2 * k, cnsk)) return kFail;
      const Command sk = command_of(cnsk, Date::schedule);
      third = state_of(sk.status.c_str());
      date = sk.date;
    }
    const int b = 6 * (k - 1);
    if (!date.empty() && !put_short_date(list, b + 8, date.c_str())) return kFail;
    if (!put_states(list, b + 10, state_of(se.status.c_str()), state_of(r ? r->statuset.c_str() : ""), third))
      return kFail;
  }
  return 0;
}

// The old-style refresh of DDTR's lines.
int refresh_received(LPBVS *list, int lines) {
  if (!zyn::dia::put_now(list, 1)) return kFail;
  char lid[LPENV_VALUE_SIZE] = "";
  if (rpdprm("get", "LID", lid) != 0) lid[0] = '\0';
  for (int k = 1; k <= lines; ++k) {
    long cnie = 0, cniz = 0;
    std::string uid;
    if (!get_number(list, -(3 * k - 2), cnie) || !get_number(list, -(3 * k - 1), cniz) || !get_value(list, -3 * k, uid))
      return kFail;
    const auto rows = zyn::dia::recipients_of("cnie", static_cast<int32_t>(cnie));
    const auto r = zyn::dia::first_of(rows, [&](const auto &x) { return x.siddest == lid && x.uid == uid; });
    if (!r) {
      zyn::dia::inconsistent("KT", "IE", cnie);
      return kFail;
    }
    const int b = 6 * (k - 1);
    int32_t third = kNoTransfer;
    if (r->cniz >= 1) {
      if (!put_number(list, -(3 * k - 1), r->cniz)) return kFail;
      const Command iz = command_of(r->cniz, Date::done);
      if (!iz.found) {
        zyn::dia::inconsistent("KT", "ET", r->cniz);
        return kFail;
      }
      third = state_of(iz.status.c_str());
      if (zyn::dia::is_digit(iz.date.empty() ? '\0' : iz.date[0]) && !put_short_date(list, b + 8, iz.date.c_str()))
        return kFail;
    }
    const Command file = command_of(static_cast<int32_t>(cnie), Date::done);
    if (!put_states(list, b + 10, state_of(file.status.c_str()), state_of(r->statuset.c_str()), third))
      return kFail;
  }
  return 0;
}

}  // namespace

extern "C" int rpbupd(const char *mask, LPBVS *vs, int16_t lines) {
  const char *m = mask != nullptr ? mask : "";
  if (std::strcmp(m, "DDT1") == 0) return memlists_in_use() != 0 ? ddt1_refresh(vs, lines) : refresh_sent(vs, lines);
  if (std::strcmp(m, "DDTR") == 0)
    return memlists_in_use() != 0 ? ddtr_refresh(vs, lines) : refresh_received(vs, lines);
  std::printf("rpbupd: Type <%s> not supported\n", m);
  return kFail;
}
