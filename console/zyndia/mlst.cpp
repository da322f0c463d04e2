// The dialog's in-memory receive list (mlst).
//
// A build reads the recipient rows (ET) of the local station, or of every
// station in the extended mode, and gives each row an element of its own,
// so that a file for two local users shows two lines; the VDSN pattern is
// matched here.  The sender pass (IE) and the command pass (KT) then mark
// every element of a received file: the first with one position in
// ascending cnie and one in ascending cniz, each command row gives the
// state and completion time of the received file or of the delivery.  A
// delivery that ended before the cut-off (the days back) is not shown.  A
// refresh resets the states and runs the same passes over the same
// elements, with the same filters: a refresh shows what a build would.
//
// Invariants: elems is in ascending cnie, elements of one cnie in the
// order their rows were read; next/previous follow elems; the delivery
// chain holds every element in descending cniz from delivery_head.
#include "console/zyndia/mlst.h"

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
#include "console/zyndia/lpbsfl.h"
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

constexpr const char *kWord = "mlst";
constexpr int kFail = 99;

struct ReceiveList {
  DDTRLIST head{};
  std::vector<std::unique_ptr<DDTRELEM>> elems;
  bool descending = false;
  int32_t cutoff = 0;  // dtdone of an ended delivery before this drops out
};

std::unique_ptr<ReceiveList> g_list;
int g_admin_switch = 0;
bool g_param_extended = false;

int read_lid(DDTRLIST *head) { return zyn::dia::read_lid(head, kFail); }
void relink(ReceiveList &l) { zyn::dia::relink(l.elems, l.head); }

// The delivery chain in descending cniz from delivery_head.
void link_deliveries(ReceiveList &l) {
  std::vector<DDTRELEM *> order;
  order.reserve(l.elems.size());
  for (auto &e : l.elems) order.push_back(e.get());
  std::stable_sort(order.begin(), order.end(), [](const DDTRELEM *a, const DDTRELEM *b) { return a->cniz > b->cniz; });
  DDTRELEM *up = nullptr;
  for (DDTRELEM *e : order) {
    e->delivery_up = up;
    e->delivery_down = nullptr;
    if (up != nullptr) up->delivery_down = e;
    up = e;
  }
  l.head.delivery_head = order.empty() ? nullptr : order.front();
  l.head.delivery_tail = up;
}

// The recipient rows' query text, by mode and by what is selected.
std::string recipient_query(bool extended, const char *columns) {
  std::string q = std::string("DECLARE etc CURSOR FOR SELECT ") + columns + " FROM et WHERE uid LIKE ?";
  if (!extended) q += " AND siddest = ?";
  return q + " AND cnie > 0";
}

template <typename Out>
int open_recipients(const ReceiveList &l, bool extended, const char *columns, Out out) {
  const std::string q = recipient_query(extended, columns);
  return extended ? zyn::sql::exec(q.c_str(), zyn::sql::in(l.head.uid), out)
                  : zyn::sql::exec(q.c_str(), zyn::sql::in(l.head.uid, l.head.lid), out);
}

// The recipient pass of the build: one element a row.  0; 99 when memory
// fails.
int recipient_pass(ReceiveList &l, bool extended) {
  char vdsn[28] = "", uid[22] = "", statuset[4] = "";
  int32_t cnie = 0, cniz = 0;
  auto out = [&] { return zyn::sql::out(vdsn, uid, cnie, cniz, statuset); };
  int rc = open_recipients(l, extended, "vdsn,uid,cnie,cniz,statuset", out());
  int result = 0;
  while (rc == 0) {
    std::unique_ptr<DDTRELEM> e(new (std::nothrow) DDTRELEM{});
    if (!e) {
      result = kFail;
      break;
    }
    e->cnie = cnie;
    e->cniz = cniz;
    put(e->vdsn, vdsn);
    put(e->uid, uid);
    e->et_status = ddt1_state_index(statuset);
    e->ie_status = e->iz_status = DDT1_STATE_NONE;
    if (lp_wildcard_match(vdsn, l.head.dsn) != 0) e->flags |= DDTR_DSN_OK;
    const auto at = std::upper_bound(l.elems.begin(), l.elems.end(), cnie,
                                     [](int32_t v, const std::unique_ptr<DDTRELEM> &x) { return v < x->cnie; });
    try {
      l.elems.insert(at, std::move(e));
    } catch (const std::bad_alloc &) {
      result = kFail;
      break;
    }
    cniz = 0;
    statuset[0] = '\0';
    rc = zyn::sql::exec("FETCH etc", out());
  }
  (void)zyn::sql::exec("CLOSE etc");  // read only
  relink(l);
  return result;
}

// The recipient pass of a refresh: the ET state and the VDSN filter of
// the element of each row (one a recipient, found by cnie and uid).
void refresh_recipients(ReceiveList &l, bool extended) {
  char vdsn[28] = "", uid[22] = "", statuset[4] = "";
  int32_t cnie = 0;
  auto out = [&] { return zyn::sql::out(vdsn, uid, cnie, statuset); };
  int rc = open_recipients(l, extended, "vdsn,uid,cnie,statuset", out());
  while (rc == 0) {
    for (auto &e : l.elems)
      if (e->cnie == cnie && std::strcmp(e->uid, uid) == 0) {
        e->et_status = ddt1_state_index(statuset);
        if (lp_wildcard_match(vdsn, l.head.dsn) != 0) e->flags |= DDTR_DSN_OK;
      }
    statuset[0] = '\0';
    rc = zyn::sql::exec("FETCH etc", out());
  }
  (void)zyn::sql::exec("CLOSE etc");  // read only
}

// The sender pass: every element of a matching received file.
void sender_pass(ReceiveList &l) {
  int32_t cn = 0;
  char sid[18] = "", uid[22] = "";
  auto out = [&] { return zyn::sql::out(cn, sid, uid); };
  int rc = zyn::sql::exec("DECLARE iec CURSOR FOR SELECT cn,sidsender,uidsender FROM ie WHERE sidsender LIKE ? AND "
                          "uidsender LIKE ?",
                          zyn::sql::in(l.head.sid, l.head.sender), out());
  while (rc == 0) {
    for (DDTRELEM *e = l.head.first; e != nullptr && e->cnie <= cn; e = e->next)
      if (e->cnie == cn) {
        e->flags |= DDTR_SENDER;
        put(e->sidsender, sid);
        put(e->uidsender, uid);
      }
    uid[0] = '\0';
    rc = zyn::sql::exec("FETCH iec", out());
  }
  (void)zyn::sql::exec("CLOSE iec");  // read only
}

// The command pass over KT.
int command_pass(ReceiveList *l) {
  if (l == nullptr) {
    std::printf("Error no valid DDTR List available.\n");
    return kFail;
  }
  int32_t cn = 0, dtdone = 0;
  char status[4] = "";
  auto out = [&] { return zyn::sql::out(cn, status, dtdone); };
  int rc = zyn::sql::exec("DECLARE ktc CURSOR FOR SELECT cn,status,dtdone FROM kt", zyn::sql::in(), out());
  DDTRELEM *by_ie = l->head.first, *by_iz = l->head.delivery_tail;
  int32_t before = 0;
  while (rc == 0 && (by_ie != nullptr || by_iz != nullptr)) {
    char date[RPXDT_DATELEN] = "";
    if (long2dattim(dtdone, date) != 0) date[0] = '\0';
    while (by_ie != nullptr && by_ie->cnie < cn) by_ie = by_ie->next;
    if (by_ie != nullptr && by_ie->cnie == cn) {
      for (DDTRELEM *e = by_ie; e != nullptr && e->cnie == cn; e = e->next) {
        put(e->date, date);
        e->ie_status = ddt1_state_index(status);
      }
    } else {
      while (by_iz != nullptr && by_iz->cniz < cn) by_iz = by_iz->delivery_up;
      for (DDTRELEM *e = by_iz; e != nullptr && e->cniz == cn; e = e->delivery_up) {
        put(e->date, date);
        e->iz_status = ddt1_state_index(status);
        if (status[0] == 'e' && dtdone < l->cutoff) e->flags &= ~DDTR_SHOW;
      }
    }
    before = cn;
    status[0] = '\0';
    dtdone = 0;
    rc = zyn::sql::exec("FETCH ktc", out());
    if (rc == 0 && cn <= before) {  // out of order: both positions start again
      by_ie = l->head.first;
      by_iz = l->head.delivery_tail;
    }
  }
  (void)zyn::sql::exec("CLOSE ktc");  // read only
  return 0;
}

const DDTRELEM *next_shown(const DDTRELEM *e) {
  while (e != nullptr && e->flags != DDTR_SHOWN) e = ddtr_next(e);
  return e;
}

// Writes line k (from 1) of the list stream from element e.  0 or 99.
int write_line(LPBVS *list, int k, const DDTRELEM *e) {
  int16_t st = 0;
  const int base = 6 * (k - 1);
  auto field = [&](int i, const char *text) { return lpbpvs(&st, text, static_cast<int16_t>(base + i), list) == 0; };
  auto extra = [&](int i, const char *text) {
    return lpbpvs(&st, text, static_cast<int16_t>(-(3 * (k - 1) + i)), list) == 0;
  };
  LPMSGTEXT *m = lpbmsg_list_buffer();
  if (m == nullptr) return kFail;
  const int mrc = lpbmsg(m, "UDIF", "SSTATUS", 3, e->ie_status, e->et_status, e->iz_status, 0);
  const char *status = (mrc == 0 || mrc == LPMSG_RC_CUT) ? m->text : "";
  char cnie[16], cniz[16];
  std::snprintf(cnie, sizeof cnie, "%ld", static_cast<long>(e->cnie));
  std::snprintf(cniz, sizeof cniz, "%ld", static_cast<long>(e->cniz));
  if (!field(6, e->vdsn) || !field(7, e->sidsender) || !field(10, status)) return kFail;
  if (!extra(1, cnie) || !extra(2, cniz) || !extra(3, e->uid)) return kFail;
  if (e->date[0] >= '0' && e->date[0] <= '9') {
    char mmdd[6] = "", hhmm[6] = "";
    if (rpxdt(DT_SPLIT_SHORT, mmdd, hhmm, e->date) == 0 && (!field(8, mmdd) || !field(9, hhmm))) return kFail;
  }
  return 0;
}

}  // namespace

extern "C" void ddtr_set_admin_switch(int on) { g_admin_switch = on != 0 ? 1 : 0; }

extern "C" int ddtr_extended(void) {
  if (g_admin_switch != 0 && dia_user_priv() == 'A') return 1;
  if (!g_param_extended) {
    char v[LPENV_VALUE_SIZE] = "";
    if (rpdprm("get", "ZYNDIAEXTENDEDMODE", v) == 0 && v[0] != '\0' && std::strchr("1JjYy", v[0]) != nullptr)
      g_param_extended = true;
  }
  return g_param_extended ? 1 : 0;
}

extern "C" void ddtr_free(void) { g_list.reset(); }

extern "C" int InitDDTRList(LPBVS *selection) {
  ddtr_free();
  const bool descending = sort_descending();
  std::unique_ptr<ReceiveList> l(new (std::nothrow) ReceiveList);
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
  if (!field(6, "365")) return kFail;
  put(l->head.days, v);
  if (!field(2, nullptr)) return kFail;
  put(l->head.sid, v);
  if (!field(3, nullptr)) return kFail;
  put(l->head.sender, v);
  if (read_lid(&l->head) != 0) return kFail;
  if (!field(4, "*")) return kFail;
  put(l->head.uid, v);
  if (!field(5, nullptr)) return kFail;
  put(l->head.dsn, v);
  l->cutoff = zyn::dia::days_back(now, l->head.days, kWord, "mlst:");
  const bool extended = ddtr_extended() != 0;
  if (recipient_pass(*l, extended) != 0) return kFail;
  link_deliveries(*l);
  for (auto &e : l->elems) e->flags |= DDTR_SHOW;
  sender_pass(*l);
  g_list = std::move(l);
  const int rc = command_pass(g_list.get());
  if (rc != 0) g_list.reset();  // a half-filled list is not shown
  return rc;
}

extern "C" int FillStreamForDDTR(const char *operation, LPBVS *list, LPBVS *selection, int16_t page, int16_t *lines,
                                 int16_t *count) {
  if (lines != nullptr) *lines = 0;
  if (count != nullptr) *count = 0;
  if (operation == nullptr || operation[0] == '\0' || std::strchr("0123456789+-", operation[0]) == nullptr)
    (void)InitDDTRList(selection);  // a failed build leaves no list: an empty page
  if (!g_list) return 0;
  int16_t st = 0, n = 0;
  if (lpbgva(&st, &n, list) != 0) return kFail;
  const int per_page = (n - 5) / 6;
  if (per_page > 0 && lpbevs(&st, list, static_cast<int16_t>(3 * per_page)) != 0) return kFail;
  if (lpbcvs(&st, list) != 0) return kFail;
  const DDTRLIST &h = g_list->head;
  if (lpbpvs(&st, h.date, 1, list) != 0 || lpbpvs(&st, h.time, 2, list) != 0 || lpbpvs(&st, h.uid, 3, list) != 0 ||
      lpbpvs(&st, h.dsn, 4, list) != 0)
    return kFail;
  return zyn::dia::fill_page(
      page, per_page, next_shown(ddtr_first()), [](const DDTRELEM *e) { return next_shown(ddtr_next(e)); },
      [list](int row, const DDTRELEM *e) { return write_line(list, row, e); }, lines, count, kFail);
}

extern "C" int ddtr_refresh(LPBVS *list, int16_t lines) {
  if (!g_list) return 0;
  ReceiveList &l = *g_list;
  char now[RPXDT_DATELEN] = "";
  if (stamp(&l.head, now) != 0) return kFail;
  int16_t st = 0;
  if (lpbpvs(&st, l.head.date, 1, list) != 0 || lpbpvs(&st, l.head.time, 2, list) != 0) return kFail;
  for (auto &e : l.elems) {
    e->ie_status = e->iz_status = e->et_status = DDT1_STATE_NONE;
    e->delivery_up = e->delivery_down = nullptr;
  }
  l.head.delivery_head = l.head.delivery_tail = nullptr;
  if (read_lid(&l.head) != 0) return kFail;
  refresh_recipients(l, ddtr_extended() != 0);
  link_deliveries(l);
  for (auto &e : l.elems) e->flags |= DDTR_SHOW;
  sender_pass(l);
  if (command_pass(&l) != 0) return kFail;
  char v[LPBVS_BUFSIZE] = "", uid[LPBVS_BUFSIZE] = "";
  if (lpbgvs(&st, list, -1, v) != 0 || v[0] == '\0') return 0;  // no line shown
  const int32_t cnie = static_cast<int32_t>(std::atol(v));
  (void)lpbgvs(&st, list, -3, uid);  // without it the first element of the file
  const DDTRELEM *e = nullptr;
  for (const DDTRELEM *x = ddtr_first(); x != nullptr && e == nullptr; x = ddtr_next(x))
    if (x->cnie == cnie && std::strcmp(x->uid, uid) == 0) e = x;
  for (const DDTRELEM *x = ddtr_first(); x != nullptr && e == nullptr; x = ddtr_next(x))
    if (x->cnie == cnie) e = x;
  e = next_shown(e);
  for (int k = 1; k <= lines && e != nullptr; ++k, e = next_shown(ddtr_next(e)))
    if (write_line(list, k, e) != 0) return kFail;
  return 0;
}

extern "C" const DDTRLIST *ddtr_list(void) { return g_list ? &g_list->head : nullptr; }

extern "C" const DDTRELEM *ddtr_first(void) {
  if (!g_list) return nullptr;
  return g_list->descending ? g_list->head.last : g_list->head.first;
}

extern "C" const DDTRELEM *ddtr_next(const DDTRELEM *e) {
  if (e == nullptr || !g_list) return nullptr;
  return g_list->descending ? e->previous : e->next;
}
