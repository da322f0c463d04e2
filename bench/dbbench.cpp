// dbbench: the system's own workloads on a command-table-shaped table (19
// columns, key CN), run side by side on our engine and on SQLite, each
// figure printed as the ratio of our time to SQLite's.
//
// Usage: dbbench [N ...]      (default: 1000 10000 100000)
//
// Per N a fresh temporary directory holds our database (environment file,
// catalogue, table files) and an SQLite file with the same schema
// (synchronous=OFF, statements prepared once and reused, as an application
// of SQLite would).  Each N runs in a child process, since our environment
// service and engine state belong to a process.  Our side runs its
// statements as the system does: through rpdsql with SQL text and bound
// variables, and, for inserts, updates and deletes by key, also the table
// access layer's direct calls of the executor with prepared lists and one
// key condition.  Workloads: insert N rows one statement each and inside one
// transaction; get by key at random; update one column by key; delete by
// key; full scan; the scheduling query of the command table, with dates on
// both sides of January 2038; single look-ups by key, by a key range and by
// an indexed non-key column, each also shown per look-up.  Both engines must
// give the same answers (row counts and order-independent checksums); a
// difference is reported and makes the exit code 1.
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/corestart.h"
#include "core/db/catalog.h"
#include "core/db/exec.h"
#include "core/db/rpdsql.h"
#include "core/db/txguard.h"

namespace {

// ---- the rows ----------------------------------------------------------------

struct Row {
  int32_t cn;
  char cmdtype[3];
  int16_t priority;
  int32_t dtcreated, dtdone, dtschedule;
  int16_t flagserial;
  char status[3];
  char heldby[2];
  char xidheld[21];
  int32_t dthold;
  char freedby[2];
  char xidfreed[21];
  int32_t dtfree;
  char deletedby[2];
  char xiddeleted[21];
  int16_t errorcode;
  int32_t zynid;
  int32_t dtlastused;
};

// Times are unsigned seconds in 32 bits, stored in our engine as the signed
// integer of their bits; they start 500 s before the signed range ends in
// January 2038, so that the dates of every N beyond that lie on both sides
// of it.  SQLite holds them as the unsigned numbers they are (the answers'
// ground truth); both sides hash the same 32 bits.
constexpr uint32_t kEpoch = 2147483648u - 500;
int32_t at(int64_t offset) { return static_cast<int32_t>(static_cast<uint32_t>(kEpoch + offset)); }
int64_t seconds(int32_t t) { return static_cast<uint32_t>(t); }
const char *const kTypes[] = {"SE", "SK", "IE", "IZ", "QS", "QE", "EC", "BB", "LM", "OK"};
const char *const kStatus[] = {"qn", "an", "fn", "en", "hn"};

Row make_row(int32_t i, int32_t n) {
  Row r{};
  r.cn = i;
  std::snprintf(r.cmdtype, sizeof r.cmdtype, "%s", kTypes[i % 10]);
  r.priority = static_cast<int16_t>(1 + i % 100);
  r.dtcreated = at(i);
  r.dtdone = i % 3 == 0 ? at(2 * static_cast<int64_t>(i)) : 0;
  r.dtschedule = at((static_cast<int64_t>(i) * 7919) % n);
  r.flagserial = static_cast<int16_t>(i % 10 == 0 ? 1 : 0);
  std::snprintf(r.status, sizeof r.status, "%s", kStatus[i % 5]);
  std::snprintf(r.heldby, sizeof r.heldby, "%s", i % 7 == 0 ? "O" : " ");
  std::snprintf(r.xidheld, sizeof r.xidheld, "user%d", i % 97);
  r.dthold = i % 7 == 0 ? at(3 * static_cast<int64_t>(i)) : 0;
  std::snprintf(r.freedby, sizeof r.freedby, " ");
  std::snprintf(r.xidfreed, sizeof r.xidfreed, "%s", i % 11 == 0 ? "operator" : "");
  r.dtfree = 0;
  std::snprintf(r.deletedby, sizeof r.deletedby, " ");
  r.xiddeleted[0] = '\0';
  r.errorcode = static_cast<int16_t>(i % 13);
  r.zynid = 4711;
  r.dtlastused = r.dtcreated;
  return r;
}

// Order-independent checksum of rows: the sum of a hash of each row's
// columns in table order.
uint64_t mix(uint64_t h, const void *data, size_t n) {
  const auto *p = static_cast<const unsigned char *>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return (h ^ 0xFF) * 1099511628211ull;  // column separator
}
uint64_t mix_int(uint64_t h, int64_t v) {
  char b[24];
  const int n = std::snprintf(b, sizeof b, "%" PRId64, v);
  return mix(h, b, static_cast<size_t>(n));
}
uint64_t mix_text(uint64_t h, const char *t) { return mix(h, t, std::strlen(t)); }

uint64_t row_hash(const Row &r) {
  uint64_t h = 1469598103934665603ull;
  h = mix_int(h, r.cn);
  h = mix_text(h, r.cmdtype);
  h = mix_int(h, r.priority);
  h = mix_int(h, r.dtcreated);
  h = mix_int(h, r.dtdone);
  h = mix_int(h, r.dtschedule);
  h = mix_int(h, r.flagserial);
  h = mix_text(h, r.status);
  h = mix_text(h, r.heldby);
  h = mix_text(h, r.xidheld);
  h = mix_int(h, r.dthold);
  h = mix_text(h, r.freedby);
  h = mix_text(h, r.xidfreed);
  h = mix_int(h, r.dtfree);
  h = mix_text(h, r.deletedby);
  h = mix_text(h, r.xiddeleted);
  h = mix_int(h, r.errorcode);
  h = mix_int(h, r.zynid);
  h = mix_int(h, r.dtlastused);
  return h;
}

struct Answer {
  int64_t count = 0;
  uint64_t sum = 0;
  void add(uint64_t h) {
    ++count;
    sum += h;
  }
  bool operator==(const Answer &o) const { return count == o.count && sum == o.sum; }
};

const char *const kCreate =
    "CREATE TABLE KT ( CN INTEGER NOT NULL,CMDTYPE CHAR(3) NOT NULL,PRIORITY SMALLINT,DTCREATED INTEGER  NOT "
    "NULL,DTDONE INTEGER ,DTSCHEDULE INTEGER ,FLAGSERIAL SMALLINT NOT NULL,STATUS CHAR(3) NOT NULL,HELDBY "
    "CHAR(2),XIDHELD CHAR(21),DTHOLD INTEGER ,FREEDBY CHAR(2),XIDFREED CHAR(21),DTFREE INTEGER ,DELETEDBY "
    "CHAR(2),XIDDELETED CHAR(21),ERRORCODE SMALLINT NOT NULL,ZYNID INTEGER NOT NULL,DTLASTUSED INTEGER )";
const char *const kColumns =
    "CN, CMDTYPE, PRIORITY, DTCREATED, DTDONE, DTSCHEDULE, FLAGSERIAL, STATUS, HELDBY, XIDHELD, DTHOLD, "
    "FREEDBY, XIDFREED, DTFREE, DELETEDBY, XIDDELETED, ERRORCODE, ZYNID, DTLASTUSED";
const char *const kColumnNames[] = {"CN",     "CMDTYPE", "PRIORITY",  "DTCREATED", "DTDONE",   "DTSCHEDULE",
                                    "FLAGSERIAL", "STATUS", "HELDBY", "XIDHELD", "DTHOLD",   "FREEDBY",
                                    "XIDFREED", "DTFREE",  "DELETEDBY", "XIDDELETED", "ERRORCODE", "ZYNID",
                                    "DTLASTUSED"};
const char *const kRest =
    "CMDTYPE ,PRIORITY ,DTCREATED ,DTDONE ,DTSCHEDULE ,FLAGSERIAL ,STATUS ,HELDBY ,XIDHELD ,DTHOLD ,FREEDBY "
    ",XIDFREED ,DTFREE ,DELETEDBY ,XIDDELETED ,ERRORCODE ,ZYNID ,DTLASTUSED";
const char *const kPriorityWhere =
    " WHERE STATUS = 'qn' AND FLAGSERIAL = 0 AND DTSCHEDULE <= ? AND  (  PRIORITY < ?  OR  ( PRIORITY = ? AND "
    "DTSCHEDULE < ? )) ";

// The scheduling query's inputs of round q.
struct Prio {
  int32_t now, t;
  int16_t p;
};
Prio prio_of(int q, int32_t n) {
  return Prio{at((static_cast<int64_t>(n) * (q + 1)) / 10), at(n / 2),
              static_cast<int16_t>(5 + 9 * q)};
}

// ---- the workloads ---------------------------------------------------------

struct Plan {
  int32_t n;
  std::vector<int32_t> gets;     // random keys
  std::vector<int32_t> updates;  // random keys
  std::vector<int32_t> del1;     // first half of the keys, in random order
  std::vector<int32_t> del2;     // second half
  int prio_rounds = 10;
};

Plan make_plan(int32_t n) {
  Plan p;
  p.n = n;
  std::mt19937 rng(20260101u + static_cast<unsigned>(n));
  std::uniform_int_distribution<int32_t> pick(1, n);
  for (int32_t i = 0; i < n; ++i) p.gets.push_back(pick(rng));
  for (int32_t i = 0; i < n; ++i) p.updates.push_back(pick(rng));
  std::vector<int32_t> all;
  for (int32_t i = 1; i <= n; ++i) all.push_back(i);
  std::shuffle(all.begin(), all.end(), rng);
  p.del1.assign(all.begin(), all.begin() + n / 2);
  p.del2.assign(all.begin() + n / 2, all.end());
  return p;
}

// The value an update writes for key k.
const char *updated_status(int32_t k) { return kStatus[(k + 1) % 5]; }

// One engine's side of the workloads.  Each returns its answer; time is
// measured around it.
struct Engine {
  virtual ~Engine() = default;
  virtual void begin() = 0;
  virtual void commit() = 0;
  virtual bool insert(const char *table, const Row &r) = 0;
  virtual bool get(const char *table, int32_t cn, Answer &a) = 0;
  virtual bool update(const char *table, int32_t cn, const char *status) = 0;
  virtual bool del(const char *table, int32_t cn) = 0;
  virtual bool scan(const char *table, Answer &a) = 0;
  virtual bool priority(const char *table, const Prio &q, Answer &a) = 0;
  virtual bool create(const char *table) = 0;
  // Look-ups of whole rows: a key range, and an indexed non-key column (a
  // time) after index_dtcreated made its index.
  virtual bool range(const char *table, int32_t lo, int32_t hi, Answer &a) = 0;
  virtual bool by_created(const char *table, int32_t t, Answer &a) = 0;
  virtual bool index_dtcreated(const char *table) = 0;
};

// ---- our engine through rpdsql ---------------------------------------------

// The CREATE TABLE text with the table's name in place of KT.
std::string ours_text(const char *tmpl, const char *table) {
  const std::string s = tmpl;
  const size_t at = s.find("KT");
  if (at == std::string::npos) return s;
  return s.substr(0, at) + table + s.substr(at + 2);
}

struct Ours : Engine {
  void begin() override { tx_.emplace(); }
  void commit() override {
    if (tx_) (void)tx_->commit();  // a failed commit shows in the checks of the rows
    tx_.reset();
  }
  bool create(const char *table) override {
    const std::string c = ours_text(kCreate, table);
    const std::string i = std::string("CREATE UNIQUE INDEX PRIM_") + table + " ON " + table + " (CN)";
    return rpdsql(c.c_str(), nullptr) == 0 && rpdsql(i.c_str(), nullptr) == 0;
  }
  bool insert(const char *table, const Row &r0) override {
    Row r = r0;
    const std::string head = std::string("INSERT INTO ") + table + " (" + kColumns + ")";
    return zyn::sql::exec({head.c_str(), "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"},
                        zyn::sql::in(r.cn, r.cmdtype, r.priority, r.dtcreated, r.dtdone, r.dtschedule, r.flagserial,
                                   r.status, r.heldby, r.xidheld, r.dthold, r.freedby, r.xidfreed, r.dtfree,
                                   r.deletedby, r.xiddeleted, r.errorcode, r.zynid, r.dtlastused)) == 0;
  }
  static int fetch_into(const char *text, bool first, Row &r, int32_t *key) {
    auto out = zyn::sql::out(r.cmdtype, r.priority, r.dtcreated, r.dtdone, r.dtschedule, r.flagserial, r.status,
                           r.heldby, r.xidheld, r.dthold, r.freedby, r.xidfreed, r.dtfree, r.deletedby, r.xiddeleted,
                           r.errorcode, r.zynid, r.dtlastused);
    if (!first) return zyn::sql::exec(text, out);
    if (key != nullptr) return zyn::sql::exec(text, zyn::sql::in(*key), out);
    return zyn::sql::exec(text, zyn::sql::in(), out);
  }
  bool get(const char *table, int32_t cn, Answer &a) override {
    const std::string text = std::string("DECLARE KTCN CURSOR FOR SELECT ") + kRest + " FROM " + table + " WHERE CN = ?";
    Row r{};
    const int rc = fetch_into(text.c_str(), true, r, &cn);
    (void)rpdsql("CLOSE KTCN", nullptr);
    if (rc != 0) return false;
    r.cn = cn;
    a.add(row_hash(r));
    return true;
  }
  bool update(const char *table, int32_t cn, const char *status) override {
    const std::string text = std::string("UPDATE ") + table + " SET STATUS = ? WHERE CN = ?";
    return zyn::sql::exec(text.c_str(), zyn::sql::in(status, cn)) == 0;
  }
  bool del(const char *table, int32_t cn) override {
    const std::string text = std::string("DELETE FROM ") + table + " WHERE CN = ?";
    return zyn::sql::exec(text.c_str(), zyn::sql::in(cn)) == 0;
  }
  bool scan(const char *table, Answer &a) override {
    Row r{};
    const std::string text = std::string("DECLARE KTLIST CURSOR FOR SELECT CN, ") + kRest + " FROM " + table;
    int rc = zyn::sql::exec(text.c_str(), zyn::sql::in(),
                          zyn::sql::out(r.cn, r.cmdtype, r.priority, r.dtcreated, r.dtdone, r.dtschedule, r.flagserial,
                                      r.status, r.heldby, r.xidheld, r.dthold, r.freedby, r.xidfreed, r.dtfree,
                                      r.deletedby, r.xiddeleted, r.errorcode, r.zynid, r.dtlastused));
    while (rc == 0) {
      a.add(row_hash(r));
      rc = zyn::sql::exec("FETCH KTLIST", zyn::sql::out(r.cn, r.cmdtype, r.priority, r.dtcreated, r.dtdone, r.dtschedule,
                                                    r.flagserial, r.status, r.heldby, r.xidheld, r.dthold, r.freedby,
                                                    r.xidfreed, r.dtfree, r.deletedby, r.xiddeleted, r.errorcode,
                                                    r.zynid, r.dtlastused));
    }
    (void)rpdsql("CLOSE KTLIST", nullptr);
    return rc == RPDSQL_NO_ROW;
  }
  bool priority(const char *table, const Prio &q, Answer &a) override {
    const std::string head = std::string("DECLARE KTLISTPRIO CURSOR FOR SELECT CN       ,PRIORITY       ,DTSCHEDULE FROM ") + table;
    int32_t cn = 0, sched = 0;
    int16_t pr = 0;
    int rc = zyn::sql::exec({head.c_str(), kPriorityWhere}, zyn::sql::in(q.now, q.p, q.p, q.t), zyn::sql::out(cn, pr, sched));
    while (rc == 0) {
      a.add(mix_int(mix_int(mix_int(1, cn), pr), sched));
      rc = zyn::sql::exec("FETCH KTLISTPRIO", zyn::sql::out(cn, pr, sched));
    }
    (void)rpdsql("CLOSE KTLISTPRIO", nullptr);
    return rc == RPDSQL_NO_ROW;
  }
  // Rows of a cursor over every column, keyed: where binds in.
  template <class In>
  bool rows(const char *table, const char *cursor, const char *where, In in, Answer &a) {
    Row r{};
    const std::string text = std::string("DECLARE ") + cursor + " CURSOR FOR SELECT CN, " + kRest + " FROM " + table + where;
    auto out = [&r] {
      return zyn::sql::out(r.cn, r.cmdtype, r.priority, r.dtcreated, r.dtdone, r.dtschedule, r.flagserial, r.status,
                           r.heldby, r.xidheld, r.dthold, r.freedby, r.xidfreed, r.dtfree, r.deletedby, r.xiddeleted,
                           r.errorcode, r.zynid, r.dtlastused);
    };
    int rc = zyn::sql::exec(text.c_str(), in, out());
    const std::string fetch = std::string("FETCH ") + cursor;
    while (rc == 0) {
      a.add(row_hash(r));
      rc = zyn::sql::exec(fetch.c_str(), out());
    }
    (void)zyn::sql::exec((std::string("CLOSE ") + cursor).c_str());
    return rc == RPDSQL_NO_ROW;
  }
  bool range(const char *table, int32_t lo, int32_t hi, Answer &a) override {
    return rows(table, "KTRANGE", " WHERE CN >= ? AND CN <= ?", zyn::sql::in(lo, hi), a);
  }
  bool by_created(const char *table, int32_t t, Answer &a) override {
    return rows(table, "KTCRT", " WHERE DTCREATED = ?", zyn::sql::in(t), a);
  }
  // Our sort indexes come from ORDER BY: the first one makes it.
  bool index_dtcreated(const char *table) override {
    Answer ignored;
    return rows(table, "KTBYCRT", " ORDER BY DTCREATED", zyn::sql::in(), ignored);
  }

 private:
  std::optional<zyn::sql::TxGuard> tx_;  // the open transaction of begin()
};

// ---- our engine: the table access layer's direct calls ----------------------

struct Direct : Ours {
  struct Table {
    TABDESC *td = nullptr;
    COLREF cn_col{};
    VALUE key{};
    EXPRNODE lhs{}, rhs{}, where{};
    VALUE vals[19]{};
    EXPRNODE nodes[19]{};
    LPST *ins_cols = nullptr, *ins_vals = nullptr;
    VALUE status{};
    EXPRNODE status_node{};
    LPST *upd_cols = nullptr, *upd_vals = nullptr;
  };
  std::vector<std::pair<std::string, std::unique_ptr<Table>>> tables;

  Table *table(const char *name) {
    for (auto &t : tables)
      if (t.first == name) return t.second.get();
    TABSPEC ts{};
    std::snprintf(ts.s_tabname, sizeof ts.s_tabname, "%s", name);
    if (use_table(&ts, ISA_CHECK_TAB) != 0) return nullptr;
    void *data = nullptr;
    if (lphtge(Ep_htb_tabs, name, &data, nullptr) != 0) return nullptr;
    auto owned = std::make_unique<Table>();
    Table *t = owned.get();
    t->td = static_cast<TABDESC *>(data);
    void *cd = nullptr;
    (void)lphtge(t->td->p_htb_cols, "CN", &cd, nullptr);
    t->cn_col.p_cd = static_cast<COLDESC *>(cd);
    std::snprintf(t->cn_col.s_tabname, sizeof t->cn_col.s_tabname, "%s", name);
    std::snprintf(t->cn_col.s_colname, sizeof t->cn_col.s_colname, "CN");
    t->key.i_type = VAL_LONG;
    t->lhs = EXPRNODE{EXPR_COLUMN, &t->cn_col, nullptr};
    t->rhs = EXPRNODE{EXPR_VALUE, &t->key, nullptr};
    t->where = EXPRNODE{EXPR_EQ, &t->lhs, &t->rhs};
    (void)lpstcs(&t->ins_cols);
    (void)lpstcs(&t->ins_vals);
    for (int i = 0; i < 19; ++i) {
      char c[CAT_NAME_LEN + 1] = {};
      std::snprintf(c, sizeof c, "%s", kColumnNames[i]);
      (void)lpstqu(t->ins_cols, c, sizeof c);
      t->nodes[i] = EXPRNODE{EXPR_VALUE, &t->vals[i], nullptr};
      (void)lpstqu(t->ins_vals, &t->nodes[i], sizeof(EXPRNODE));
    }
    (void)lpstcs(&t->upd_cols);
    (void)lpstcs(&t->upd_vals);
    char s[CAT_NAME_LEN + 1] = "STATUS";
    (void)lpstqu(t->upd_cols, s, sizeof s);
    t->status.i_type = VAL_TEXT;
    t->status_node = EXPRNODE{EXPR_VALUE, &t->status, nullptr};
    (void)lpstqu(t->upd_vals, &t->status_node, sizeof(EXPRNODE));
    tables.emplace_back(name, std::move(owned));
    return t;
  }
  static void text(VALUE &v, const char *s) {
    v.i_type = VAL_TEXT;
    v.u.p_text = const_cast<char *>(s);
  }
  static void num(VALUE &v, int32_t x) {
    v.i_type = VAL_LONG;
    v.u.l_long = x;
  }
  static void shrt(VALUE &v, int16_t x) {
    v.i_type = VAL_SHORT;
    v.u.s_short = x;
  }
  bool insert(const char *name, const Row &r) override {
    Table *t = table(name);
    if (t == nullptr) return false;
    VALUE *v = t->vals;
    num(v[0], r.cn);
    text(v[1], r.cmdtype);
    shrt(v[2], r.priority);
    num(v[3], r.dtcreated);
    num(v[4], r.dtdone);
    num(v[5], r.dtschedule);
    shrt(v[6], r.flagserial);
    text(v[7], r.status);
    text(v[8], r.heldby);
    text(v[9], r.xidheld);
    num(v[10], r.dthold);
    text(v[11], r.freedby);
    text(v[12], r.xidfreed);
    num(v[13], r.dtfree);
    text(v[14], r.deletedby);
    text(v[15], r.xiddeleted);
    shrt(v[16], r.errorcode);
    num(v[17], r.zynid);
    num(v[18], r.dtlastused);
    return exec_insert(1, t->td, t->ins_cols, t->ins_vals) == 0;
  }
  bool update(const char *name, int32_t cn, const char *status) override {
    Table *t = table(name);
    if (t == nullptr) return false;
    t->key.u.l_long = cn;
    t->status.u.p_text = const_cast<char *>(status);
    return exec_update(1, t->td, t->upd_cols, t->upd_vals, &t->where) == 0;
  }
  bool del(const char *name, int32_t cn) override {
    Table *t = table(name);
    if (t == nullptr) return false;
    t->key.u.l_long = cn;
    return exec_delete(1, t->td, &t->where) == 0;
  }
};

// ---- SQLite ----------------------------------------------------------------

struct Lite : Engine {
  sqlite3 *db = nullptr;
  struct Stmts {
    sqlite3_stmt *ins = nullptr, *get = nullptr, *upd = nullptr, *del = nullptr, *scan = nullptr, *prio = nullptr,
                 *range = nullptr, *crt = nullptr;
  };
  std::vector<std::pair<std::string, Stmts>> stmts;

  explicit Lite(const std::string &file) {
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) std::exit(2);
    sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  }
  ~Lite() override {
    for (auto &s : stmts)
      for (sqlite3_stmt *p : {s.second.ins, s.second.get, s.second.upd, s.second.del, s.second.scan, s.second.prio,
                              s.second.range, s.second.crt})
        sqlite3_finalize(p);
    sqlite3_close(db);
  }
  sqlite3_stmt *prepare(const std::string &sql) {
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s: %s\n", sql.c_str(), sqlite3_errmsg(db));
      std::exit(2);
    }
    return s;
  }
  Stmts &of(const char *table) {
    for (auto &s : stmts)
      if (s.first == table) return s.second;
    const std::string t = table;
    Stmts s;
    std::string qs;
    for (int i = 0; i < 19; ++i) qs += i ? ", ?" : "?";
    s.ins = prepare("INSERT INTO " + t + " (" + kColumns + ") VALUES (" + qs + ")");
    s.get = prepare(std::string("SELECT ") + kRest + " FROM " + t + " WHERE CN = ?");
    s.upd = prepare("UPDATE " + t + " SET STATUS = ? WHERE CN = ?");
    s.del = prepare("DELETE FROM " + t + " WHERE CN = ?");
    s.scan = prepare(std::string("SELECT CN, ") + kRest + " FROM " + t);
    s.prio = prepare("SELECT CN ,PRIORITY ,DTSCHEDULE FROM " + t + kPriorityWhere);
    s.range = prepare(std::string("SELECT CN, ") + kRest + " FROM " + t + " WHERE CN >= ? AND CN <= ?");
    stmts.emplace_back(t, s);
    return stmts.back().second;
  }
  bool run(sqlite3_stmt *s) {
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return rc == SQLITE_DONE;
  }
  void begin() override { sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr); }
  void commit() override { sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); }
  bool create(const char *table) override {
    const std::string c = ours_text(kCreate, table);
    const std::string i = std::string("CREATE UNIQUE INDEX PRIM_") + table + " ON " + table + " (CN)";
    return sqlite3_exec(db, c.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
           sqlite3_exec(db, i.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  bool insert(const char *table, const Row &r) override {
    sqlite3_stmt *s = of(table).ins;
    int k = 1;
    auto i = [&](int64_t v) { sqlite3_bind_int64(s, k++, v); };
    auto d = [&](int32_t v) { sqlite3_bind_int64(s, k++, seconds(v)); };
    auto t = [&](const char *v) { sqlite3_bind_text(s, k++, v, -1, SQLITE_STATIC); };
    i(r.cn), t(r.cmdtype), i(r.priority), d(r.dtcreated), d(r.dtdone), d(r.dtschedule), i(r.flagserial),
        t(r.status), t(r.heldby), t(r.xidheld), d(r.dthold), t(r.freedby), t(r.xidfreed), d(r.dtfree),
        t(r.deletedby), t(r.xiddeleted), i(r.errorcode), i(r.zynid), d(r.dtlastused);
    return run(s);
  }
  static void read_row(sqlite3_stmt *s, int first, Row &r) {
    int c = first;
    auto txt = [&](char *dst, size_t n) {
      const unsigned char *v = sqlite3_column_text(s, c++);
      std::snprintf(dst, n, "%s", v != nullptr ? reinterpret_cast<const char *>(v) : "");
    };
    auto i32 = [&]() { return static_cast<int32_t>(sqlite3_column_int64(s, c++)); };
    auto i16 = [&]() { return static_cast<int16_t>(sqlite3_column_int64(s, c++)); };
    txt(r.cmdtype, sizeof r.cmdtype);
    r.priority = i16();
    r.dtcreated = i32();
    r.dtdone = i32();
    r.dtschedule = i32();
    r.flagserial = i16();
    txt(r.status, sizeof r.status);
    txt(r.heldby, sizeof r.heldby);
    txt(r.xidheld, sizeof r.xidheld);
    r.dthold = i32();
    txt(r.freedby, sizeof r.freedby);
    txt(r.xidfreed, sizeof r.xidfreed);
    r.dtfree = i32();
    txt(r.deletedby, sizeof r.deletedby);
    txt(r.xiddeleted, sizeof r.xiddeleted);
    r.errorcode = i16();
    r.zynid = i32();
    r.dtlastused = i32();
  }
  bool get(const char *table, int32_t cn, Answer &a) override {
    sqlite3_stmt *s = of(table).get;
    sqlite3_bind_int64(s, 1, cn);
    bool ok = sqlite3_step(s) == SQLITE_ROW;
    if (ok) {
      Row r{};
      r.cn = cn;
      read_row(s, 0, r);
      a.add(row_hash(r));
    }
    sqlite3_reset(s);
    return ok;
  }
  bool update(const char *table, int32_t cn, const char *status) override {
    sqlite3_stmt *s = of(table).upd;
    sqlite3_bind_text(s, 1, status, -1, SQLITE_STATIC);
    sqlite3_bind_int64(s, 2, cn);
    return run(s);
  }
  bool del(const char *table, int32_t cn) override {
    sqlite3_stmt *s = of(table).del;
    sqlite3_bind_int64(s, 1, cn);
    return run(s);
  }
  bool scan(const char *table, Answer &a) override { return rows(of(table).scan, a); }
  // The rows of a statement over CN and every other column.
  bool rows(sqlite3_stmt *s, Answer &a) {
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      Row r{};
      r.cn = static_cast<int32_t>(sqlite3_column_int64(s, 0));
      read_row(s, 1, r);
      a.add(row_hash(r));
    }
    sqlite3_reset(s);
    return rc == SQLITE_DONE;
  }
  bool range(const char *table, int32_t lo, int32_t hi, Answer &a) override {
    sqlite3_stmt *s = of(table).range;
    sqlite3_bind_int64(s, 1, lo);
    sqlite3_bind_int64(s, 2, hi);
    return rows(s, a);
  }
  bool by_created(const char *table, int32_t t, Answer &a) override {
    Stmts &st = of(table);
    if (st.crt == nullptr) st.crt = prepare(std::string("SELECT CN, ") + kRest + " FROM " + table + " WHERE DTCREATED = ?");
    sqlite3_bind_int64(st.crt, 1, seconds(t));
    return rows(st.crt, a);
  }
  bool index_dtcreated(const char *table) override {
    const std::string i = std::string("CREATE INDEX CRT_") + table + " ON " + table + " (DTCREATED)";
    return sqlite3_exec(db, i.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  bool priority(const char *table, const Prio &q, Answer &a) override {
    sqlite3_stmt *s = of(table).prio;
    sqlite3_bind_int64(s, 1, seconds(q.now));
    sqlite3_bind_int64(s, 2, q.p);
    sqlite3_bind_int64(s, 3, q.p);
    sqlite3_bind_int64(s, 4, seconds(q.t));
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      a.add(mix_int(mix_int(mix_int(1, sqlite3_column_int64(s, 0)), sqlite3_column_int64(s, 1)),
                    static_cast<int32_t>(sqlite3_column_int64(s, 2))));
    }
    sqlite3_reset(s);
    return rc == SQLITE_DONE;
  }
};

// ---- running and reporting ----------------------------------------------------

struct Result {
  std::string name;
  double ours_ms = 0, lite_ms = 0;
  Answer ours, lite;
  bool ok = true;
  bool txn = false;  // inside one transaction (goal 1.0), else single statements (goal 2.0)
  // The goal of the row: gets by key 2.0 also inside a transaction, full
  // scans 1.5.
  double goal() const {
    if (name.rfind("get by key", 0) == 0) return 2.0;
    if (name.rfind("full scan", 0) == 0) return 1.5;
    return txn ? 1.0 : 2.0;
  }
  int ops = 0;       // look-ups in the run: the time of one is printed too
};

// With DBBENCH_MARKS set, each timed run writes "mark <what> <start> <end>"
// (CLOCK_MONOTONIC nanoseconds) to standard error, so that a profile taken
// with that clock (perf record -k CLOCK_MONOTONIC) can be split by row.
void mark(const std::string &what, std::chrono::steady_clock::time_point t0,
          std::chrono::steady_clock::time_point t1) {
  static const bool on = std::getenv("DBBENCH_MARKS") != nullptr;
  if (!on) return;
  const auto ns = [](std::chrono::steady_clock::time_point t) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
  };
  std::fprintf(stderr, "mark %s %lld %lld\n", what.c_str(), ns(t0), ns(t1));
}

double timed(const std::string &what, const std::function<bool(Answer &)> &fn, Answer &a, bool &ok) {
  const auto t0 = std::chrono::steady_clock::now();
  ok = fn(a) && ok;
  const auto t1 = std::chrono::steady_clock::now();
  mark(what, t0, t1);
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// Runs one workload on both engines; work(engine, answer) returns false on a
// failed statement.
void both(std::vector<Result> &out, const std::string &name, bool txn, Engine &ours, Engine &lite,
          const std::function<bool(Engine &, Answer &)> &work) {
  Result r;
  r.name = name;
  r.txn = txn;
  bool ok_o = true, ok_l = true;
  r.ours_ms = timed("ours|" + name, [&](Answer &a) { return work(ours, a); }, r.ours, ok_o);
  r.lite_ms = timed("sqlite|" + name, [&](Answer &a) { return work(lite, a); }, r.lite, ok_l);
  r.ok = ok_o && ok_l && r.ours == r.lite;
  out.push_back(r);
}

// Time of our direct path against the SQLite time of a workload run before.
void direct(std::vector<Result> &out, const std::string &name, const Result &sqlite_run, Engine &dir,
            const std::function<bool(Engine &, Answer &)> &work) {
  Result r;
  r.name = name;
  r.txn = sqlite_run.txn;
  bool ok = true;
  r.ours_ms = timed("ours|" + name, [&](Answer &a) { return work(dir, a); }, r.ours, ok);
  r.lite_ms = sqlite_run.lite_ms;
  r.lite = sqlite_run.lite;
  r.ok = ok && r.ours == r.lite;
  out.push_back(r);
}

std::vector<Result> run_all(const Plan &p, Ours &ours, Direct &dir, Lite &lite) {
  std::vector<Result> res;
  const int32_t n = p.n;
  auto in_txn = [](bool txn, Engine &e, const std::function<bool()> &f) {
    if (txn) e.begin();
    const bool ok = f();
    if (txn) e.commit();
    return ok;
  };
  for (Engine *e : {static_cast<Engine *>(&ours), static_cast<Engine *>(&lite)})
    for (const char *t : {"KA", "KB", "KC", "KD"}) {
      if (!e->create(t)) {
        std::fprintf(stderr, "cannot create table %s\n", t);
        std::exit(2);
      }
    }
  auto inserts = [&](const char *table, bool txn) {
    return [=, &in_txn](Engine &e, Answer &a) {
      return in_txn(txn, e, [&] {
        for (int32_t i = 1; i <= n; ++i) {
          const Row r = make_row(i, n);
          if (!e.insert(table, r)) return false;
          a.add(row_hash(r));
        }
        return true;
      });
    };
  };
  both(res, "insert, one statement each", false, ours, lite, inserts("KA", false));
  both(res, "insert, one transaction", true, ours, lite, inserts("KB", true));
  direct(res, "insert, one statement each [direct]", res[0], dir, inserts("KC", false));
  direct(res, "insert, one transaction [direct]", res[1], dir, inserts("KD", true));

  auto gets = [&](bool txn) {
    return [=, &p, &in_txn](Engine &e, Answer &a) {
      return in_txn(txn, e, [&] {
        for (int32_t k : p.gets)
          if (!e.get("KB", k, a)) return false;
        return true;
      });
    };
  };
  both(res, "get by key, single statements", false, ours, lite, gets(false));
  both(res, "get by key, one transaction", true, ours, lite, gets(true));

  auto updates = [&](const char *table, bool txn, size_t from, size_t to) {
    return [=, &p, &in_txn](Engine &e, Answer &a) {
      return in_txn(txn, e, [&] {
        for (size_t i = from; i < to; ++i) {
          if (!e.update(table, p.updates[i], updated_status(p.updates[i]))) return false;
          a.add(static_cast<uint64_t>(p.updates[i]));
        }
        return true;
      });
    };
  };
  const size_t half = p.updates.size() / 2;
  const size_t r_us = res.size();
  both(res, "update by key, single statements", false, ours, lite, updates("KB", false, 0, half));
  both(res, "update by key, one transaction", true, ours, lite, updates("KB", true, half, p.updates.size()));
  direct(res, "update by key, single statements [direct]", res[r_us], dir, updates("KD", false, 0, half));
  direct(res, "update by key, one transaction [direct]", res[r_us + 1], dir,
         updates("KD", true, half, p.updates.size()));

  both(res, "full scan (after the updates)", false, ours, lite, [](Engine &e, Answer &a) { return e.scan("KB", a); });
  direct(res, "full scan of the direct table", res.back(), dir, [](Engine &e, Answer &a) { return e.scan("KD", a); });
  both(res, "full scan of the single-insert table", false, ours, lite,
       [](Engine &e, Answer &a) { return e.scan("KA", a); });
  both(res, "scheduling query (10 rounds)", false, ours, lite, [&](Engine &e, Answer &a) {
    for (int q = 0; q < p.prio_rounds; ++q)
      if (!e.priority("KB", prio_of(q, n), a)) return false;
    return true;
  });

  // One look-up at a time on the single-insert table, which nothing changes
  // later: by the whole key, by a key range of 10 rows, and by an indexed
  // non-key column (DTCREATED, a time with its own index on both sides).
  const int lookups = 1000;
  both(res, "look-up by key (CN = ?)", false, ours, lite, [&](Engine &e, Answer &a) {
    for (int i = 0; i < lookups; ++i)
      if (!e.get("KA", p.gets[static_cast<size_t>(i) % p.gets.size()], a)) return false;
    return true;
  });
  res.back().ops = lookups;
  both(res, "look-up by key range (CN >= ? AND CN <= ?)", false, ours, lite, [&](Engine &e, Answer &a) {
    for (int i = 0; i < lookups; ++i) {
      const int32_t lo = 1 + p.gets[static_cast<size_t>(i) % p.gets.size()] % std::max<int32_t>(1, n - 9);
      if (!e.range("KA", lo, lo + 9, a)) return false;
    }
    return true;
  });
  res.back().ops = lookups;
  if (!ours.index_dtcreated("KA") || !lite.index_dtcreated("KA")) {
    std::fprintf(stderr, "cannot index DTCREATED\n");
    std::exit(2);
  }
  const auto by_created = [&](Engine &e, Answer &a) {
    for (int i = 0; i < lookups; ++i)
      if (!e.by_created("KA", at(p.gets[static_cast<size_t>(i) % p.gets.size()]), a)) return false;
    return true;
  };
  both(res, "look-up by indexed column (DTCREATED = ?)", false, ours, lite, by_created);
  res.back().ops = lookups;
  // The same look-ups once more: the run above starts as soon as the index
  // is made, while the table's files are too freshly changed for what one
  // statement read to serve the next (fdkeep's settled status).
  both(res, "look-up by indexed column, again", false, ours, lite, by_created);
  res.back().ops = lookups;

  auto deletes = [&](const char *table, bool txn, const std::vector<int32_t> &keys) {
    return [=, &keys, &in_txn](Engine &e, Answer &a) {
      return in_txn(txn, e, [&] {
        for (int32_t k : keys) {
          if (!e.del(table, k)) return false;
          a.add(static_cast<uint64_t>(k));
        }
        return true;
      });
    };
  };
  const size_t r_ds = res.size();
  both(res, "delete by key, single statements", false, ours, lite, deletes("KB", false, p.del1));
  both(res, "delete by key, one transaction", true, ours, lite, deletes("KB", true, p.del2));
  direct(res, "delete by key, single statements [direct]", res[r_ds], dir, deletes("KD", false, p.del1));
  direct(res, "delete by key, one transaction [direct]", res[r_ds + 1], dir, deletes("KD", true, p.del2));
  both(res, "full scan (emptied table)", false, ours, lite, [](Engine &e, Answer &a) {
    return e.scan("KB", a) && e.scan("KD", a) && a.count == 0;
  });
  return res;
}

int run_n(int32_t n) {
  const char *base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base ? base : "/tmp") + "/dbbench.XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) return 2;
  const std::string dir = tmpl;
  const std::string dbdir = dir + "/db";
  ::mkdir(dbdir.c_str(), 0770);
  {
    std::ofstream env(dir + "/zynenv.dat");
    env << "DBNAME = '" << dbdir << "'\nDBUSER = 'ZYN'\nDBPSW = 'bench'\nTRACEDIR = '" << dir << "'\n";
  }
  ::setenv("ZYNENV", (dir + "/zynenv.dat").c_str(), 1);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (isa_create_db(dbdir.c_str(), "ZYN", "bench") != 0) _exit(2);
    const Plan plan = make_plan(n);
    Ours ours;
    Direct dir_engine;
    Lite lite(dir + "/sqlite.db");
    const std::vector<Result> res = run_all(plan, ours, dir_engine, lite);
    bool all_ok = true;
    std::printf("\nN = %d\n", n);
    std::printf("%-44s %11s %11s %8s %6s  %s\n", "workload", "ours ms", "sqlite ms", "ratio", "goal", "answers");
    for (const Result &r : res) {
      const double ratio = r.lite_ms > 0 ? r.ours_ms / r.lite_ms : 0;
      std::printf("%-44s %11.2f %11.2f %8.2f %6.1f  %s (%" PRId64 " rows)\n", r.name.c_str(), r.ours_ms, r.lite_ms,
                  ratio, r.goal(), r.ok ? "same" : "DIFFERENT", r.ours.count);
      if (r.ops > 0)
        std::printf("%-44s %11.1f %11.1f  (microseconds per look-up)\n", "", 1000.0 * r.ours_ms / r.ops,
                    1000.0 * r.lite_ms / r.ops);
      all_ok = all_ok && r.ok;
    }
    std::fflush(stdout);
    _exit(all_ok ? 0 : 1);
  }
  int status = 0;
  (void)waitpid(pid, &status, 0);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

}  // namespace

int main(int argc, char **argv) {
  (void)zyn_core_start();  // as every program starts the core; always 0
  std::vector<int32_t> sizes;
  for (int i = 1; i < argc; ++i) {
    char *end = nullptr;
    const long v = std::strtol(argv[i], &end, 10);
    if (end == argv[i] || *end != '\0' || v < 2 || v > 10000000) {
      std::fprintf(stderr, "usage: %s [N ...]   (N from 2 to 10000000; default 1000 10000 100000)\n", argv[0]);
      return 2;
    }
    sizes.push_back(static_cast<int32_t>(v));
  }
  if (sizes.empty()) sizes = {1000, 10000, 100000};
  std::printf("dbbench: our engine against SQLite %s (synchronous=OFF, prepared statements); ratio = ours / SQLite\n",
              sqlite3_libversion());
  std::printf("ours: SQL text through rpdsql; [direct]: the table layer's executor calls\n");
  int rc = 0;
  for (int32_t n : sizes) {
    const int r = run_n(n);
    if (r != 0) rc = r;
  }
  if (rc == 1) std::printf("\nthe engines' answers differ\n");
  return rc;
}
