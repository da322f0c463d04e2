// The dialog's in-memory send list.
//
// A build reads the numbers of the user's send entries (SE, by sender
// pattern and scheduled time), then fills them: the recipient pass reads
// ET (by station and user pattern, the VDSN pattern matched here) and
// gives every recipient row of a listed send entry an element of its own
// (the first row takes the element the SE pass made, further rows get new
// ones after it); the command pass reads KT once and, with one position in
// ascending cn and one in ascending cnsk, gives each element the state and
// creation time of its send entry's and its send job's command rows.  An
// element is shown only when a recipient row and a command row matched.
// A refresh resets the states and runs the fill again over the same
// elements: recipient rows are found again by cn, station, user and CID.
//
// Invariants: elems_ is in ascending cn, elements of one cn in the order
// their recipient rows were first read; next/previous follow elems_; the
// job chain holds every element in descending cnsk from job_head.
#include "console/zyndia/memlists.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "console/lpbmsg.h"
#include "console/zyndia/listhead.h"
#include "core/base/hexdump.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/db/rpdsql.h"
#include "util/kox_dattim.h"

namespace {

using zyn::dia::put;
using zyn::dia::sort_descending;
using zyn::dia::stamp;

constexpr const char *kWord = "memlists";
constexpr int kFail = 99;

struct SendList {
  DDT1LIST head{};
  std::vector<std::unique_ptr<DDT1ELEM>> elems;
  bool descending = false;
};

std::unique_ptr<SendList> g_list;
int g_in_use = 1;

int read_lid(DDT1LIST *head) { return zyn::dia::read_lid(head, kFail); }
void relink(SendList &l) { zyn::dia::relink(l.elems, l.head); }

// The elements of cn: [begin, end) of elems.
std::pair<size_t, size_t> range_of(const SendList &l, int32_t cn) {
  const auto lo = std::lower_bound(l.elems.begin(), l.elems.end(), cn,
                                   [](const std::unique_ptr<DDT1ELEM> &e, int32_t v) { return e->cn < v; });
  auto hi = lo;
  while (hi != l.elems.end() && (*hi)->cn == cn) ++hi;
  return {static_cast<size_t>(lo - l.elems.begin()), static_cast<size_t>(hi - l.elems.begin())};
}

std::unique_ptr<DDT1ELEM> new_elem(int32_t cn) {
  std::unique_ptr<DDT1ELEM> e(new (std::nothrow) DDT1ELEM{});
  if (e) {
    e->cn = cn;
    e->se_status = e->sk_status = e->et_status = DDT1_STATE_NONE;
  }
  return e;
}

// The SE pass: the numbers of the user's send entries since the cut-off.
int read_send_entries(SendList &l, int32_t cutoff) {
  int32_t cn = 0;
  int rc = zyn::sql::exec("DECLARE sec CURSOR FOR SELECT cn FROM se WHERE uidsender LIKE ? AND "
                          "( dtschedusr > ? OR dtschedusr = 0 )",
                          zyn::sql::in(l.head.sender, cutoff), zyn::sql::out(cn));
  int result = 0;
  while (rc == 0) {
    const auto [lo, hi] = range_of(l, cn);
    if (lo == hi) {
      auto e = new_elem(cn);
      if (!e) {
        result = kFail;
        break;
      }
      try {
        l.elems.insert(l.elems.begin() + static_cast<long>(lo), std::move(e));
      } catch (const std::bad_alloc &) {
        result = kFail;
        break;
      }
    }
    rc = zyn::sql::exec("FETCH sec", zyn::sql::out(cn));
  }
  (void)zyn::sql::exec("CLOSE sec");  // read only
  relink(l);
  return result;
}

// The recipient pass.  0; 99 when memory fails.
int recipient_pass(SendList &l) {
  int32_t cnse = 0, cnsk = 0;
  char siddest[18] = "", uid[22] = "", cid[13] = "", vdsn[28] = "", statuset[4] = "";
  auto out = [&] { return zyn::sql::out(cnse, siddest, uid, cid, vdsn, cnsk, statuset); };
  int rc = zyn::sql::exec("DECLARE etc CURSOR FOR SELECT cnse, siddest, uid, cid, vdsn, cnsk, statuset FROM et "
                          "WHERE siddest LIKE ? AND uid LIKE ?",
                          zyn::sql::in(l.head.sid, l.head.uid), out());
  int result = 0;
  while (rc == 0) {
    auto [lo, hi] = range_of(l, cnse);
    if (lo != hi && lp_wildcard_match(vdsn, l.head.vdsn) != 0) {
      LPDIAG(kWord, "l", 8, "compare ET OK ");
      DDT1ELEM *target = nullptr;
      for (size_t i = lo; i < hi && target == nullptr; ++i) {
        DDT1ELEM *e = l.elems[i].get();
        if ((e->flags & DDT1_HAS_ET) != 0 && std::strcmp(e->siddest, siddest) == 0 && std::strcmp(e->uid, uid) == 0 &&
            std::strcmp(e->cid, cid) == 0)
          target = e;
      }
      for (size_t i = lo; i < hi && target == nullptr; ++i)
        if ((l.elems[i]->flags & DDT1_HAS_ET) == 0) target = l.elems[i].get();
      if (target == nullptr) {
        auto e = new_elem(cnse);
        if (!e) {
          result = kFail;
          break;
        }
        target = e.get();
        try {
          l.elems.insert(l.elems.begin() + static_cast<long>(hi), std::move(e));
        } catch (const std::bad_alloc &) {
          result = kFail;
          break;
        }
      }
      target->flags |= DDT1_HAS_ET;
      put(target->siddest, siddest);
      put(target->uid, uid);
      put(target->cid, cid);
      put(target->vdsn, vdsn);
      target->cnsk = cnsk;
      target->et_status = ddt1_state_index(statuset);
    } else {
      LPDIAG(kWord, "l", 8, "compare ET BAD %d( >%s< >%s<", static_cast<int>(cnse), vdsn, l.head.vdsn);
    }
    cnsk = 0;
    rc = zyn::sql::exec("FETCH etc", out());
  }
  (void)zyn::sql::exec("CLOSE etc");  // read only
  relink(l);
  return result;
}

// The job chain in descending cnsk from job_head; job_tail the lowest.
void link_jobs(SendList &l) {
  std::vector<DDT1ELEM *> order;
  order.reserve(l.elems.size());
  for (auto &e : l.elems) order.push_back(e.get());
  std::stable_sort(order.begin(), order.end(), [](const DDT1ELEM *a, const DDT1ELEM *b) { return a->cnsk > b->cnsk; });
  DDT1ELEM *up = nullptr;  // the element of the next higher cnsk
  for (DDT1ELEM *e : order) {
    e->job_up = up;
    e->job_down = nullptr;
    if (up != nullptr) up->job_down = e;
    up = e;
  }
  l.head.job_head = order.empty() ? nullptr : order.front();
  l.head.job_tail = up;
}

void clear_jobs(SendList &l) {
  for (auto &e : l.elems) e->job_up = e->job_down = nullptr;
  l.head.job_head = l.head.job_tail = nullptr;
}

// The command pass over KT.
void command_pass(SendList &l) {
  int32_t cn = 0, dtcreated = 0;
  char status[4] = "";
  auto out = [&] { return zyn::sql::out(cn, status, dtcreated); };
  int rc = zyn::sql::exec("DECLARE ktc CURSOR FOR SELECT cn, status, dtcreated FROM kt", zyn::sql::in(), out());
  DDT1ELEM *by_cn = l.head.first, *by_sk = l.head.job_tail;
  int32_t before = 0;
  while (rc == 0 && (by_cn != nullptr || by_sk != nullptr)) {
    char date[RPXDT_DATELEN] = "";
    if (long2dattim(dtcreated, date) != 0) date[0] = '\0';
    while (by_cn != nullptr && by_cn->cn < cn) by_cn = by_cn->next;
    if (by_cn != nullptr && by_cn->cn == cn) {
      for (DDT1ELEM *e = by_cn; e != nullptr && e->cn == cn; e = e->next) {
        e->flags |= DDT1_HAS_KT;
        put(e->date, date);
        e->se_status = ddt1_state_index(status);
      }
    } else {
      while (by_sk != nullptr && by_sk->cnsk < cn) by_sk = by_sk->job_up;
      for (DDT1ELEM *e = by_sk; e != nullptr && e->cnsk == cn; e = e->job_up) {
        e->flags |= DDT1_HAS_KT;
        put(e->date, date);
        e->sk_status = ddt1_state_index(status);
      }
    }
    before = cn;
    status[0] = '\0';
    rc = zyn::sql::exec("FETCH ktc", out());
    if (rc == 0 && cn <= before) {  // out of order: both positions start again
      by_cn = l.head.first;
      by_sk = l.head.job_tail;
    }
  }
  (void)zyn::sql::exec("CLOSE ktc");  // read only
}

int fill(SendList *l) {
  if (l == nullptr) {
    std::printf("Error no valid DDT1 List available.\n");
    return kFail;
  }
  if (recipient_pass(*l) != 0) return kFail;
  link_jobs(*l);
  command_pass(*l);
  for (auto &e : l->elems) e->flags |= DDT1_FILLED;
  return 0;
}

const DDT1ELEM *next_shown(const DDT1ELEM *e) {
  while (e != nullptr && e->flags != DDT1_SHOWN) e = ddt1_next(e);
  return e;
}

// Writes line k (from 1) of the list stream from element e.  0 or 99.
int write_line(LPBVS *list, int k, const DDT1ELEM *e) {
  int16_t st = 0;
  const int base = 6 * (k - 1);
  auto field = [&](int i, const char *text) { return lpbpvs(&st, text, static_cast<int16_t>(base + i), list) == 0; };
  LPMSGTEXT *m = lpbmsg_list_buffer();
  if (m == nullptr) return kFail;
  const int mrc = lpbmsg(m, "UDIF", "SSTATUS", 3, e->se_status, e->et_status, e->sk_status, 0);
  const char *status = (mrc == 0 || mrc == LPMSG_RC_CUT) ? m->text : "";
  char cn[16], cnsk[16];
  std::snprintf(cn, sizeof cn, "%ld", static_cast<long>(e->cn));
  std::snprintf(cnsk, sizeof cnsk, "%ld", static_cast<long>(e->cnsk));
  if (!field(6, e->vdsn) || !field(7, e->siddest) || !field(10, status)) return kFail;
  if (lpbpvs(&st, cn, static_cast<int16_t>(-(2 * k - 1)), list) != 0) return kFail;
  if (lpbpvs(&st, cnsk, static_cast<int16_t>(-2 * k), list) != 0) return kFail;
  if (e->date[0] != '\0') {
    char mmdd[6] = "", hhmm[6] = "";
    if (rpxdt(DT_SPLIT_SHORT, mmdd, hhmm, e->date) == 0 && (!field(8, mmdd) || !field(9, hhmm))) return kFail;
  }
  return 0;
}

}  // namespace

extern "C" int32_t ddt1_state_index(const char *status) {
  if (status == nullptr || status[0] == '\0') return DDT1_STATE_EMPTY;
  const char *p = std::strchr(DDT1_STATES, status[0]);
  return p != nullptr ? static_cast<int32_t>(p - DDT1_STATES) : DDT1_STATE_NONE;
}

extern "C" int ddt1_oldlist(void) {
  char v[LPENV_VALUE_SIZE] = "";
  const int rc = lpenv(LPENV_GETENV, "ZYNDIA_OLDLIST", v);
  g_in_use = (rc == 0 && v[0] != '0' && v[0] != 'N' && v[0] != 'n') ? 0 : 1;
  return g_in_use;
}

extern "C" int memlists_in_use(void) { return g_in_use; }

extern "C" void ddt1_free(void) { g_list.reset(); }

extern "C" int InitDDT1List(LPBVS *selection) {
  ddt1_free();
  const bool descending = sort_descending();
  std::unique_ptr<SendList> l(new (std::nothrow) SendList);
  if (!l) {
    std::printf("Error when allocating memory for listhead.\n");
    return kFail;
  }
  l->descending = descending;
  char now[RPXDT_DATELEN] = "";
  if (stamp(&l->head, now) != 0) return kFail;
  char v[LPBVS_BUFSIZE] = "";
  int16_t st = 0;
  auto field = [&](int i, const char *dflt) -> bool {
    if (lpbgvs(&st, selection, static_cast<int16_t>(i), v) != 0) return false;
    if (v[0] == '\0' && dflt != nullptr) std::strcpy(v, dflt);
    return true;
  };
  if (!field(4, "*")) return kFail;
  put(l->head.sender, v);
  if (!field(5, nullptr)) return kFail;
  put(l->head.vdsn, v);
  if (!field(6, "365")) return kFail;
  put(l->head.days, v);
  if (!field(2, nullptr)) return kFail;
  put(l->head.sid, v);
  if (!field(3, nullptr)) return kFail;
  put(l->head.uid, v);
  const int32_t cutoff = zyn::dia::days_back(now, l->head.days, kWord, "memlists:");
  if (read_lid(&l->head) != 0) return kFail;
  if (read_send_entries(*l, cutoff) != 0) return kFail;
  g_list = std::move(l);
  const int rc = fill(g_list.get());
  if (rc != 0) g_list.reset();  // a half-filled list is not shown
  return rc;
}

extern "C" int FillStreamForDDT1(const char *operation, LPBVS *list, LPBVS *selection, int16_t page, int16_t *lines,
                                 int16_t *count) {
  if (lines != nullptr) *lines = 0;
  if (count != nullptr) *count = 0;
  if (operation == nullptr || operation[0] == '\0' || std::strchr("0123456789+-", operation[0]) == nullptr) {
    LPDIAG(kWord, "l", 6, "memlists: FillStreamForDDT1 : InitDDT1List");
    (void)InitDDT1List(selection);  // a failed build leaves no list: an empty page
  }
  if (!g_list) return 0;
  int16_t st = 0, n = 0;
  if (lpbgva(&st, &n, list) != 0) return kFail;
  const int per_page = (n - 5) / 6;
  if (per_page > 0 && lpbevs(&st, list, static_cast<int16_t>(2 * per_page)) != 0) return kFail;
  if (lpbcvs(&st, list) != 0) return kFail;
  const DDT1LIST &h = g_list->head;
  if (lpbpvs(&st, h.date, 1, list) != 0 || lpbpvs(&st, h.time, 2, list) != 0 || lpbpvs(&st, h.sender, 3, list) != 0 ||
      lpbpvs(&st, h.vdsn, 4, list) != 0)
    return kFail;
  return zyn::dia::fill_page(
      page, per_page, next_shown(ddt1_first()), [](const DDT1ELEM *e) { return next_shown(ddt1_next(e)); },
      [list](int row, const DDT1ELEM *e) { return write_line(list, row, e); }, lines, count, kFail);
}

extern "C" int ddt1_refresh(LPBVS *list, int16_t lines) {
  if (!g_list) return 0;
  SendList &l = *g_list;
  char now[RPXDT_DATELEN] = "";
  if (stamp(&l.head, now) != 0) return kFail;
  int16_t st = 0;
  if (lpbpvs(&st, l.head.date, 1, list) != 0 || lpbpvs(&st, l.head.time, 2, list) != 0) return kFail;
  for (auto &e : l.elems) e->se_status = e->sk_status = e->et_status = DDT1_STATE_NONE;
  clear_jobs(l);
  if (read_lid(&l.head) != 0) return kFail;
  if (fill(&l) != 0) return kFail;
  char v[LPBVS_BUFSIZE] = "";
  if (lpbgvs(&st, list, -1, v) != 0 || v[0] == '\0') return 0;  // no line shown
  const int32_t cn = static_cast<int32_t>(std::atol(v));
  int32_t cnsk = 0;
  if (lpbgvs(&st, list, -2, v) == 0) cnsk = static_cast<int32_t>(std::atol(v));
  // The first line's element: that of its send entry and send job, else
  // the first of its send entry.
  const DDT1ELEM *e = nullptr;
  for (const DDT1ELEM *x = ddt1_first(); x != nullptr && e == nullptr; x = ddt1_next(x))
    if (x->cn == cn && x->cnsk == cnsk) e = x;
  for (const DDT1ELEM *x = ddt1_first(); x != nullptr && e == nullptr; x = ddt1_next(x))
    if (x->cn == cn) e = x;
  e = next_shown(e);
  for (int k = 1; k <= lines && e != nullptr; ++k, e = next_shown(ddt1_next(e)))
    if (write_line(list, k, e) != 0) return kFail;
  return 0;
}

extern "C" const DDT1LIST *ddt1_list(void) { return g_list ? &g_list->head : nullptr; }

extern "C" const DDT1ELEM *ddt1_first(void) {
  if (!g_list) return nullptr;
  return g_list->descending ? g_list->head.last : g_list->head.first;
}

extern "C" const DDT1ELEM *ddt1_next(const DDT1ELEM *e) {
  if (e == nullptr || !g_list) return nullptr;
  return g_list->descending ? e->previous : e->next;
}

extern "C" const DDT1ELEM *ddt1_find(int32_t cn) {
  if (!g_list) return nullptr;
  for (const DDT1ELEM *e = g_list->head.first; e != nullptr; e = e->next)
    if (e->cn >= cn) return e;
  return nullptr;
}
