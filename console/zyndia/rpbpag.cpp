// The list pages (rpbpag).
//
// A page is built in three steps: the page step from the parameter, the
// rows of the list that the mask's name chooses, and the paging state with
// the TABLE_ROWS line.  The paged lists share one row counter: it starts
// at minus the rows of the pages before, rises by one for every row that
// passes all of the list's filters, and a row is written at the position
// the counter names while that lies on the page.  So the counter's last
// value says whether a further qualifying row exists (at-end 0) without
// reading the rest of the list.  Every page is cleared before its rows
// are written, so that no row, key or command number of an earlier page
// stays behind.  DSNL and DRNL collect distinct file names and show only
// their first page.
#include "console/zyndia/rpbpag.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "console/lpbmsg.h"
#include "console/zyndia/lpbsfl.h"
#include "console/zyndia/memlists.h"
#include "console/zyndia/mlst.h"
#include "console/zyndia/rpbq.h"
#include "console/zyndia/rpbupd.h"
#include "core/base/hexdump.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/lpstr.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/db/rpdsql.h"
#include "core/tables/et.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/js.h"
#include "core/tables/kt.h"
#include "core/tables/re.h"
#include "core/tables/se.h"
#include "core/tables/tabfw.h"
#include "core/tables/vd.h"

namespace {

constexpr int kFail = 99;
constexpr const char *kWord = "rpbpag";
constexpr size_t kNameShown = 54;  // longest local file name CDSE shows whole
constexpr size_t kNameCut = 55;    // what a longer one keeps before " ..."

// The value stream of the page: every access ends the page at the first
// failure (the rows written so far stay).
class Stream {
 public:
  explicit Stream(LPBVS *vs) : vs_(vs) {}
  bool count(int &n) {
    int16_t st = 0, c = 0;
    if (lpbgva(&st, &c, vs_) != 0) return false;
    n = c;
    return true;
  }
  bool get(int i, std::string &out) const {
    char v[LPBVS_BUFSIZE] = "";
    int16_t st = 0;
    if (i < -32768 || i > 32767 || lpbgvs(&st, vs_, static_cast<int16_t>(i), v) != 0) return false;
    out = v;
    return true;
  }
  bool put(int i, std::string_view text) {
    const std::string v(text.substr(0, LPBVS_MAXLEN));
    int16_t st = 0;
    return i >= -32768 && i <= 32767 && lpbpvs(&st, v.c_str(), static_cast<int16_t>(i), vs_) == 0;
  }
  bool clear() {
    int16_t st = 0;
    return lpbcvs(&st, vs_) == 0;
  }
  bool extras(int n) {
    int16_t st = 0;
    return n <= 0 || lpbevs(&st, vs_, static_cast<int16_t>(n)) == 0;
  }
  LPBVS *vs() const { return vs_; }

 private:
  LPBVS *vs_;
};

// The running row number of a paged list.
struct Counter {
  int per = 0;
  int value = 0;
  // Counts one more qualifying row: its position on the page, 0 for a row
  // of an earlier page, -1 once the page is full (the row lies beyond it).
  int next() {
    ++value;
    if (value <= 0) return 0;
    return value > per ? -1 : value;
  }
  int16_t lines() const { return static_cast<int16_t>(std::clamp(value, 0, per)); }
  int16_t at_end() const { return value <= per ? 1 : 0; }
};

// What a list leaves for the paging state.
struct Result {
  int per = 0;
  int16_t lines = 0;
  int16_t at_end = 1;
};

std::string upper(std::string s) {
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool matches(const char *text, const std::string &pattern) { return lp_wildcard_match(text, pattern.c_str()) != 0; }

// Today's date and time into fields 1 and 2.
bool header(Stream &s) {
  char now[RPXDT_DATELEN] = "", ymd[11] = "", hms[9] = "";
  if (rpxdt(DT_NOW, now) != 0 || rpxdt(DT_SPLIT, ymd, hms, now) != 0) return false;
  return s.put(1, ymd) && s.put(2, hms);
}

// A date-time text as date and time into fields at and at + 1, when it
// begins with a digit.
bool date_time(Stream &s, int at, const char *dt) {
  if (std::isdigit(static_cast<unsigned char>(dt[0])) == 0) return true;
  char ymd[11] = "", hms[9] = "";
  if (rpxdt(DT_SPLIT, ymd, hms, dt) != 0) return true;  // not a date: nothing shown
  return s.put(at, ymd) && s.put(at + 1, hms);
}

// Inserts e into the list kept in ascending order of key: not greater than
// the head, it becomes the head; not smaller than the tail, it is
// appended; else it goes before the first entry greater than it.
template <class E, class Key>
bool insert_sorted(std::vector<E> &list, E e, Key key) {
  try {
    if (list.empty() || !(key(list.front()) < key(e))) {
      list.insert(list.begin(), std::move(e));
    } else if (!(key(e) < key(list.back()))) {
      list.push_back(std::move(e));
    } else {
      auto at = std::find_if(list.begin(), list.end(), [&](const E &x) { return key(e) < key(x); });
      list.insert(at, std::move(e));
    }
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

// The allocation failure of a list's entry: the diagnostic line, 99.
int no_memory(const char *list, int which) {
  LPDIAG(kWord, "l", 1, "rpbpag(%s):MALLOC FOR ENTRY FAILED (%d)", list, which);
  return kFail;
}

// The records of a table-layer list behind its head, freed with the head.
template <class Rec>
struct Chain {
  Rec head{};
  Chain() = default;
  Chain(const Chain &) = delete;
  Chain &operator=(const Chain &) = delete;
  ~Chain() { (void)zyn::tabfw::free_list(&head); }
  // Calls fn for every record; a failed read (also "none") is an empty list.
  template <class Fn>
  void each(int rc, Fn fn) const {
    if (rc != 0) return;
    for (const Rec *r = &head; r != nullptr; r = r->next) fn(*r);
  }
};

// The local station id ("" when it cannot be read: no row is local).
std::string local_sid() {
  char lid[LPENV_VALUE_SIZE] = "";
  if (rpdprm("get", "LID", lid) != 0) return "";
  return lid;
}

// ---------------------------------------------------------------- SNDDL

int page_snddl(Stream &s, int n, int16_t page, Result &r) {
  r.per = (n - 2) / 7;
  std::string file;
  if (!s.get(1, file) || !s.clear() || !s.put(1, file)) return kFail;
  rpbq_upper_codes();
  Counter c{r.per, -page * r.per};
  const RPBQSND *q = rpbq_request();
  for (const RPBQRCV *x = q != nullptr ? q->first : nullptr; x != nullptr; x = x->next) {
    const int k = c.next();
    if (k < 0) break;
    if (k == 0) continue;
    const int f = 7 * (k - 1);
    if (!s.put(f + 3, x->sid) || !s.put(f + 4, x->dsnnew) || !s.put(f + 5, x->codeout) ||
        !s.put(f + 6, x->compression) || !s.put(f + 7, x->encryption) || !s.put(f + 8, x->tstamp))
      return kFail;
  }
  r.lines = c.lines();
  r.at_end = c.at_end();
  return 0;
}

// ---------------------------------------------------------------- SIDL

struct Station {
  std::string sid, name;
};

int page_sidl(Stream &s, int n, int16_t page, Result &r) {
  r.per = (n - 1) / 3;
  std::vector<Station> list;
  char sid[18] = "", name[32] = "";
  int rc = zyn::sql::exec("DECLARE station CURSOR FOR SELECT SID,STATNAME FROM ST", zyn::sql::in(),
                          zyn::sql::out(sid, name));
  int result = 0;
  while (rc == 0) {
    if (!insert_sorted(list, Station{sid, name}, [](const Station &e) -> const std::string & { return e.sid; })) {
      result = no_memory("SIDL", 2);
      break;
    }
    rc = zyn::sql::exec("FETCH station", zyn::sql::out(sid, name));
  }
  (void)zyn::sql::exec("CLOSE station");  // read only: nothing to keep or undo
  if (result != 0) return result;
  if (!s.clear()) return kFail;
  Counter c{r.per, -page * r.per};
  for (const Station &e : list) {
    const int k = c.next();
    if (k < 0) break;
    if (k == 0) continue;
    if (!s.put(3 * (k - 1) + 2, e.sid) || !s.put(3 * (k - 1) + 3, e.name)) return kFail;
  }
  r.lines = c.lines();
  r.at_end = c.at_end();
  return 0;
}

// ------------------------------------------------------------ DSNL, DRNL

// Distinct file names on the first page, in field 2k.
class Names {
 public:
  Names(Stream &s, int per) : s_(s), per_(per) {}
  // Offers a name; false when the page was full (the collection ends) or
  // the stream failed (failed() tells).
  bool offer(const char *vdsn) {
    if (std::find(shown_.begin(), shown_.end(), vdsn) != shown_.end()) return true;
    if (static_cast<int>(shown_.size()) >= per_) {
      full_ = true;
      return false;
    }
    try {
      shown_.emplace_back(vdsn);
    } catch (const std::bad_alloc &) {
      failed_ = true;
      return false;
    }
    if (!s_.put(2 * static_cast<int>(shown_.size()), vdsn)) {
      failed_ = true;
      return false;
    }
    return true;
  }
  bool failed() const { return failed_; }
  void result(Result &r) const {
    r.lines = static_cast<int16_t>(shown_.size());
    r.at_end = full_ ? 0 : 1;
  }

 private:
  Stream &s_;
  int per_;
  std::vector<std::string> shown_;
  bool full_ = false, failed_ = false;
};

int not_supported(const char *mask) {
  std::printf("rpbpag: Type <%s> not supported\n", mask);
  (void)std::fflush(stdout);
  return kFail;
}

int page_dsnl(Stream &s, int n, std::string_view caller, LPBVS *caller_vs, Result &r) {
  std::string sender, dest, receiver;
  Stream from(caller_vs);
  if (caller == "DDT0") {
    if (!from.get(4, sender) || !from.get(2, dest) || !from.get(3, receiver)) return kFail;
  } else if (caller == "DELSR") {
    char *user = nullptr;
    (void)lp_nt_user(&user);  // always 0; lower case
    sender = user;
    if (!from.get(1, dest) || !from.get(2, receiver)) return kFail;
  } else {
    return not_supported("DSNL");
  }
  r.per = (n - 1) / 2;
  const std::string lid = local_sid();
  if (!s.clear()) return kFail;
  Names names(s, r.per);
  Chain<SEelem> se;
  bool more = true;
  se.each(getSEelemList(&se.head), [&](const SEelem &e) {
    if (!more || lid != e.SIDSENDER || !matches(e.UIDSENDER, sender)) return;
    char uid[22] = "", siddest[18] = "", vdsn[28] = "";
    int rc = zyn::sql::exec("DECLARE rpbdset CURSOR FOR SELECT UID, SIDDEST, VDSN FROM ET WHERE CNSE = ?",
                            zyn::sql::in(e.CN), zyn::sql::out(uid, siddest, vdsn));
    for (; rc == 0 && more; rc = zyn::sql::exec("FETCH rpbdset", zyn::sql::out(uid, siddest, vdsn)))
      if (matches(uid, receiver) && matches(siddest, dest)) more = names.offer(vdsn);
    (void)zyn::sql::exec("CLOSE rpbdset");  // read only
  });
  if (names.failed()) return kFail;
  names.result(r);
  return 0;
}

int page_drnl(Stream &s, int n, std::string_view caller, LPBVS *caller_vs, Result &r) {
  if (caller != "DDT0") return not_supported("DRNL");
  std::string sid, sender, local;
  Stream from(caller_vs);
  if (!from.get(2, sid) || !from.get(3, sender) || !from.get(4, local)) return kFail;
  r.per = (n - 1) / 2;
  const std::string lid = local_sid();
  if (!s.clear()) return kFail;
  Names names(s, r.per);
  Chain<IEelem> ie;
  Chain<IZelem> iz;
  const int iz_rc = getIZelemList(&iz.head);
  bool more = true;
  ie.each(getIEelemList(&ie.head), [&](const IEelem &file) {
    if (!more || !matches(file.SIDSENDER, sid) || !matches(file.UIDSENDER, sender)) return;
    iz.each(iz_rc, [&](const IZelem &delivery) {
      if (!more || delivery.CNIE != file.CN) return;
      char uid[22] = "", siddest[18] = "", vdsn[28] = "";
      int32_t cniz = 0;
      int rc = zyn::sql::exec("DECLARE rpbdrnl CURSOR FOR SELECT UID, SIDDEST, VDSN, CNIZ FROM ET WHERE CNIE = ?",
                              zyn::sql::in(file.CN), zyn::sql::out(uid, siddest, vdsn, cniz));
      for (; rc == 0 && more; rc = zyn::sql::exec("FETCH rpbdrnl", zyn::sql::out(uid, siddest, vdsn, cniz)))
        if (cniz == delivery.CN && lid == siddest && matches(uid, local)) more = names.offer(vdsn);
      (void)zyn::sql::exec("CLOSE rpbdrnl");  // read only
    });
  });
  if (names.failed()) return kFail;
  names.result(r);
  return 0;
}

// ---------------------------------------------------------- DDT1, DDTR

using Fill = int (*)(const char *, LPBVS *, LPBVS *, int16_t, int16_t *, int16_t *);
using OldFill = int (*)(LPBVS *, LPBVS *, int16_t, int16_t *, int16_t *);

// A page of the send or receive list: from the in-memory list, or read
// straight from the tables when the in-memory lists are off.  Both count
// the lines per page + 1 when a further line follows.
int page_sendrecv(Fill fill, OldFill old, const char *parm, Stream &s, int n, LPBVS *caller_vs, int16_t page,
                  Result &r) {
  r.per = (n - 5) / 6;
  int16_t lines = 0, count = 0;
  const int rc = memlists_in_use() != 0 ? fill(parm, s.vs(), caller_vs, page, &lines, &count)
                                        : old(s.vs(), caller_vs, page, &lines, &count);
  if (rc != 0) return kFail;
  r.lines = lines;
  r.at_end = count <= r.per ? 1 : 0;
  return 0;
}

// ---------------------------------------------------------------- CDSE

void incons(const char *table, const char *of, long cn) {
  LPMSGTEXT *m = lpbmsg_buffer();
  if (m == nullptr) return;
  std::strcpy(m->msgclass, "S");
  const int len = std::snprintf(m->text, static_cast<size_t>(m->capacity) + 1,
                                "S: incons.DB: entry in %s belonging to %s(%ld) doesn't exist\n", table, of, cn);
  m->length = static_cast<int16_t>(std::min(len, static_cast<int>(m->capacity)));
}

int page_cdse(Stream &s, int n, LPBVS *caller_vs, int16_t page, Result &r) {
  r.per = (n - 6) / 3;
  const int row = dia_selected_row;
  std::string number;
  if (row < 1 || !Stream(caller_vs).get(-(2 * row - 1), number)) return kFail;
  const int32_t cn = static_cast<int32_t>(std::strtol(number.c_str(), nullptr, 10));
  if (!s.clear() || !header(s)) return kFail;
  VDelem vd{};
  std::string name = getVDelemByCn(cn, &vd) == 0 ? vd.DSNLOCAL : "";
  if (name.size() > kNameShown) name = name.substr(0, kNameCut) + " ...";
  if (!s.put(3, name)) return kFail;
  KTelem kt{};
  if (getKTelemByCn(cn, &kt) != 0) {
    incons("KT", "SE", static_cast<long>(cn));
    return kFail;
  }
  if (!date_time(s, 4, kt.DTCREATED)) return kFail;
  Counter c{r.per, -page * r.per};
  char vdsn[28] = "", siddest[18] = "", uid[22] = "", statuset[4] = "";
  auto out = [&] { return zyn::sql::out(vdsn, siddest, uid, statuset); };
  int rc = zyn::sql::exec("DECLARE rpbcdse CURSOR FOR SELECT VDSN, SIDDEST, UID, STATUSET FROM ET WHERE CNSE = ?",
                          zyn::sql::in(cn), out());
  int result = 0;
  for (; rc == 0; rc = zyn::sql::exec("FETCH rpbcdse", out())) {
    if (statuset[0] != 'q') continue;
    const int k = c.next();
    if (k < 0) break;
    if (k == 0) continue;
    const int f = 3 * (k - 1);
    if (!s.put(f + 6, vdsn) || !s.put(f + 7, siddest) || !s.put(f + 8, uid)) {
      result = kFail;
      break;
    }
  }
  (void)zyn::sql::exec("CLOSE rpbcdse");  // read only
  r.lines = c.lines();
  r.at_end = c.at_end();
  return result;
}

// ---------------------------------------------------------------- REL

struct Entry {
  int32_t cn;
  std::string vdsn, sidsender;
};

int page_rel(Stream &s, int n, LPBVS *caller_vs, int16_t page, Result &r) {
  r.per = (n - 3) / 4;
  std::string p[4];
  Stream from(caller_vs);
  for (int i = 0; i < 4; ++i)
    if (!from.get(i + 1, p[i])) return kFail;
  if (p[2].empty()) p[2] = "*";
  std::vector<Entry> list;
  Chain<REelem> re;
  bool ok = true;
  re.each(getREelemList(&re.head), [&](const REelem &e) {
    if (!ok || !matches(e.SIDSENDER, p[0]) || !matches(e.UIDSENDER, p[1]) || !matches(e.VDSN, p[2]) ||
        !matches(e.UIDLOCAL, p[3]))
      return;
    KTelem kt{};
    if (getKTStatusByCn(e.CN, &kt) != 0 || kt.STATUS[0] != 'p') return;
    ok = insert_sorted(list, Entry{e.CN, e.VDSN, e.SIDSENDER}, [](const Entry &x) { return x.cn; });
  });
  if (!ok) return no_memory("REL", 2);
  if (!s.extras(r.per) || !s.clear() || !header(s)) return kFail;
  Counter c{r.per, -page * r.per};
  for (const Entry &e : list) {
    const int k = c.next();
    if (k < 0) break;
    if (k == 0) continue;
    if (!s.put(4 * k, e.vdsn) || !s.put(4 * k + 1, e.sidsender) || !s.put(-k, std::to_string(e.cn))) return kFail;
  }
  r.lines = c.lines();
  r.at_end = c.at_end();
  return 0;
}

// ---------------------------------------------------------------- USRL

struct User {
  std::string key, uid, name, priv, language;
};

const char *privilege_text(const char *priv) {
  switch (priv[0]) {
    case 'A': return "Administrator";
    case 'O': return "Operator";
    default: return "User";
  }
}

// The language names as this console shows them (UTF-8).
const char *language_text(const char *code) {
  switch (std::toupper(static_cast<unsigned char>(code[0]))) {
    case 'E': return "English";
    case 'D': return "Deutsch";
    case 'S': return "Españoles";
    case 'P': return "Português";
    case 'I': return "Italiano";
    case 'F': return "Français";
    default: return "undefined";
  }
}

int page_usrl(Stream &s, int n, int16_t page, Result &r) {
  r.per = (n - 3) / 5;
  std::vector<User> list;
  char uid[22] = "", name[32] = "", priv[3] = "", lang[3] = "";
  auto out = [&] { return zyn::sql::out(uid, name, priv, lang); };
  int rc = zyn::sql::exec("DECLARE user CURSOR FOR SELECT UID,NAMEUSR,PRIVUSR,LANGUAGE FROM BT", zyn::sql::in(), out());
  int result = 0;
  while (rc == 0) {
    if (!insert_sorted(list, User{upper(uid), uid, name, privilege_text(priv), language_text(lang)},
                       [](const User &e) -> const std::string & { return e.key; })) {
      result = no_memory("USRL", 2);
      break;
    }
    rc = zyn::sql::exec("FETCH user", out());
  }
  (void)zyn::sql::exec("CLOSE user");  // read only
  if (result != 0) return result;
  if (!s.extras(r.per) || !s.clear() || !header(s)) return kFail;
  Counter c{r.per, -page * r.per};
  for (const User &e : list) {
    const int k = c.next();
    if (k < 0) break;
    if (k == 0) continue;
    const int f = 5 * (k - 1);
    if (!s.put(f + 4, e.uid) || !s.put(f + 5, e.name) || !s.put(f + 6, e.priv) || !s.put(f + 7, e.language))
      return kFail;
  }
  r.lines = c.lines();
  r.at_end = c.at_end();
  return 0;
}

// ---------------------------------------------------------------- JSSL

int page_jssl(Stream &s, int n, LPBVS *caller_vs, int16_t page, Result &r) {
  r.per = (n - 3) / 4;
  std::string p[4];
  Stream from(caller_vs);
  for (int i = 0; i < 4; ++i)
    if (!from.get(i + 1, p[i])) return kFail;
  for (int i = 0; i < 3; ++i)
    if (p[i].empty()) p[i] = "*";
  const bool any = p[3].empty() || p[3] == "*";
  const long attempts = std::strtol(p[3].c_str(), nullptr, 10);
  if (!s.extras(r.per) || !s.clear() || !header(s)) return kFail;
  Counter c{r.per, -page * r.per};
  Chain<JSelem> js;
  bool ok = true, full = false;
  js.each(getJSelemList(&js.head), [&](const JSelem &e) {
    if (!ok || full || !matches(e.SIDRCV, p[0]) || !matches(e.UIDSENDER, p[1]) || !matches(e.VDSN, p[2])) return;
    if (!any && e.CNTSENDATT != attempts) return;
    // The command's state is one of the filters: a job start that is not
    // pending neither shows nor tells that a further page exists.
    KTelem kt{};
    if (getKTStatusByCn(e.CN, &kt) != 0 || std::strcmp(kt.STATUS, "pn") != 0) return;
    const int k = c.next();
    if (k < 0) {
      full = true;
      return;
    }
    if (k == 0) return;
    ok = s.put(4 * k, e.SIDRCV) && s.put(4 * k + 1, e.VDSN) && s.put(4 * k + 2, std::to_string(e.CNTSENDATT)) &&
         s.put(-k, std::to_string(e.CN));
  });
  if (!ok) return kFail;
  r.lines = c.lines();
  r.at_end = c.at_end();
  return 0;
}

// The page step of the parameter.
void step(const char *parm, int16_t *page, int16_t *lines, int16_t *at_end) {
  if (parm[0] != '\0' && std::strchr("0123456789+-", parm[0]) == nullptr) {
    *page = 0;
    *lines = 0;
    *at_end = 1;
    return;
  }
  const long n = std::strtol(parm, nullptr, 10);
  if (n >= 1 && *at_end == 0) ++*page;
  if (n < 0 && *page > 0) --*page;
}

}  // namespace

extern "C" int rpbpag(const char *parm, const char *mask, LPBVS *vs, const char *caller, LPBVS *caller_vs,
                      int16_t *page, int16_t *lines, int16_t *at_end) {
  const char *p = parm != nullptr ? parm : "";
  const std::string_view name = mask != nullptr ? mask : "";
  const std::string_view below = caller != nullptr ? caller : "";
  if (page == nullptr || lines == nullptr || at_end == nullptr) return kFail;
  step(p, page, lines, at_end);
  Stream s(vs);
  int n = 0;
  if (!s.count(n)) return kFail;
  LPDIAG(kWord, "l", 6, "rpbpag %s(%s) page %d", std::string(name).c_str(), p, *page);
  Result r;
  int rc = 0;
  if (name == "SNDDL") {
    rc = page_snddl(s, n, *page, r);
  } else if (name == "SIDL") {
    rc = page_sidl(s, n, *page, r);
  } else if (name == "DSNL" || name == "DRNL") {
    // These lists show their first page only; the row numbers say so.
    *page = 0;
    rc = name == "DSNL" ? page_dsnl(s, n, below, caller_vs, r) : page_drnl(s, n, below, caller_vs, r);
  } else if (name == "DDT1") {
    rc = page_sendrecv(FillStreamForDDT1, rpbold_ddt1_page, p, s, n, caller_vs, *page, r);
  } else if (name == "DDTR") {
    rc = page_sendrecv(FillStreamForDDTR, rpbold_ddtr_page, p, s, n, caller_vs, *page, r);
  } else if (name == "CDSE") {
    rc = page_cdse(s, n, caller_vs, *page, r);
  } else if (name == "REL") {
    rc = page_rel(s, n, caller_vs, *page, r);
  } else if (name == "USRL") {
    rc = page_usrl(s, n, *page, r);
  } else if (name == "JSSL") {
    rc = page_jssl(s, n, caller_vs, *page, r);
  } else {
    return not_supported(std::string(name).c_str());
  }
  if (rc != 0) return rc;
  *lines = r.lines;
  *at_end = r.at_end;
  if (LPMSGTEXT *m = lpbmsg_buffer(); m != nullptr) {
    const int first = r.per * *page + 1, last = r.per * *page + r.lines;
    (void)lpbmsg(m, "UDIF", "TABLE_ROWS", 3, first, last, static_cast<int>(r.at_end), 0);  // a line to read, no data
  }
  return 0;
}
