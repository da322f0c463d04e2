// Prepared statements, SELECT scans and sort indexes.
//
// Design: build_stmt turns the grammar's pieces into a STMT.  A SELECT with
// ORDER BY is served by a sort index in the table's index file whose key
// fields are the ORDER BY columns; the index is made once and then kept up to
// date by the ISAM layer.  A number column is a key field ordered by its
// number (the ISAM layer's key orders: INTEGER and SMALLINT signed, FLOAT as
// a float, a time column as unsigned seconds), so that -2147483648 comes
// before 0 and 0 before 2147483647, and a date after January 2038 after the
// earlier ones; a CHAR column by its text.  A sort index found with other orders (one made
// before numbers were ordered as numbers, which ordered their texts) is
// removed and made again, never scanned.  Its name spells the whole ORDER BY list: "S", then
// for each item the column number and "A" (ascending) or "D" (descending),
// e.g. "S3A0A", so two different lists never share an index.  An ascending
// list over exactly PRIMARY's key fields (text columns, whose key texts are
// the same) walks PRIMARY instead: the same entries in the same order, and
// no second index to keep up to date.  A scan walks the statement's index
// forwards, or backwards for a descending sort index; a scan of PRIMARY
// always runs forwards.  Either walks only the runs of its index that the
// WHERE tree bounds (exec_range.cpp).  A scan of PRIMARY whose condition
// bounds no PRIMARY key field but a column with a sort index is served
// through that index (fetch_listed), its rows still in PRIMARY order; such
// a scan fixes its candidate rows at its first fetch, so a row that comes to
// match later is not returned (one deleted or changed since is checked
// again).
//
// A table is open once per process, so every statement on it shares its
// index handles and their cursors: two open scans of one table, or a write
// through PRIMARY between two fetches, move the same cursor.  Each scan
// therefore keeps its own place: after each row it returns it saves that
// row's index entry (key and record offset), and every fetch first puts the
// index back on that entry, or, when the entry has gone (the row was deleted
// or rewritten), on the entry that now follows its place; when nothing
// could have moved the index since (its stamp is the same), the fetch steps
// on from where it stands.  An UPDATE that changes a row's PRIMARY key, or
// makes it longer than its record, rewrites it as a new record, which may
// lie at another offset and so at another place among equal index keys, or
// even take the saved entry's place; the scan therefore remembers the PRIMARY keys of the rows it
// returned with the current index key and passes over a row it meets again
// under that key (the last row itself included).  So a row that exists from
// one fetch to the next with the same index key is returned once, in its
// order; a deleted row is not returned; a row added (or given a new index
// key) behind the scan's place is returned when the scan gets there, one in
// front of it is not.  The one gap: a not yet returned row with the current
// sort key that an UPDATE moves in front of the place is passed over.  A
// row whose condition cannot be evaluated counts as passed, so the next
// fetch goes on behind it.  The remembered keys are those of one run of
// equal sort keys (for PRIMARY a single key).
//
// Open scans are registered with their table, so that the end of another
// statement on the same table (outside a transaction) does not close the
// table under the scan.
//
// Invariants: a statement never carries more than SQLDA_MAX parameters or
// select columns, and a fetch writes at most the output area's capacity; a
// closed or failed scan leaves no table open that it opened, except inside a
// transaction, which keeps it; a scan that reached its end stays there.
//
// Uses: exec.cpp (rows, keys, statement end), the catalogue's open_table, the
// ISAM layer (isam_getpos, isam_setpos), core/base/lpht lists.
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/db/exec.h"
#include "core/db/exec_int.h"

namespace {

constexpr const char *kModule = "exec_select";

// The state of one open SELECT scan.
struct Scan {
  const CURSOR *cur = nullptr;
  ISAMDB *db = nullptr;
  bool forward = true;
  enum class At { kStart, kRow, kEnd } at = At::kStart;
  std::vector<int> idx_fields;  // the scan index's key fields
  std::vector<int> pk_fields;   // PRIMARY's key fields
  zyn::exec::KeyPlan plan;      // the runs of the scan index the WHERE tree bounds
  zyn::exec::RowTest test;      // the WHERE tree, flattened
  int ncols = -1;               // the columns a row is read with (-1: all)
  // A scan of PRIMARY served by a sort index (list): the sort index, and at
  // the first fetch the PRIMARY keys of the matching rows in PRIMARY order.
  ISAMINDEX *via = nullptr;
  std::string via_name;
  std::vector<std::vector<std::string>> keys;
  size_t next = 0;
  std::string entry;            // index entry of the last row returned ...
  std::string scratch;          // (the one read before, its buffer kept)
  int32_t offset = 0;           // ... and its record offset
  std::string sort_key;         // that row's key text over idx_fields
  std::set<std::string, zyn::exec::KeyLess> returned;  // PRIMARY keys returned with sort_key
  uint64_t stamp = 0;           // the index's stamp when the last row was returned
};
std::vector<std::unique_ptr<Scan>> g_scans;

void forget_scan(const CURSOR *cur) {
  for (auto it = g_scans.begin(); it != g_scans.end();) {
    it = (*it)->cur == cur ? g_scans.erase(it) : it + 1;
  }
}

Scan *scan_of(const CURSOR *cur) {
  for (auto &s : g_scans) {
    if (s->cur == cur) return s.get();
  }
  return nullptr;
}

bool is_primary(const char *name) { return std::strcmp(name, "PRIMARY") == 0; }

void set_name(char *dst, const char *src) { std::snprintf(dst, CAT_NAME_LEN + 1, "%s", src != nullptr ? src : ""); }

// The sort-index key field of a column: its name, with the order of its
// numbers for a number column.
std::string key_spec(const COLDESC *cd) {
  std::string spec;
  if (cd->c_type == COL_INTEGER || cd->c_type == COL_SMALLINT || cd->c_type == COL_FLOAT) {
    spec += ISAM_ORDER_PREFIX;
    spec += cd->c_type == COL_FLOAT     ? ISAM_ORDER_FLOAT
            : cat_time_column(cd) != 0 ? ISAM_ORDER_UNSIGNED
                                        : ISAM_ORDER_SIGNED;
  }
  return spec + cd->s_colname;
}

// Whether the index's key fields are these specs (names without regard to
// case, orders exactly).
bool same_specs(ISAMDB *db, ISAMINDEX *idx, const std::vector<std::string> &want) {
  const char *const *have = igetidxfldspecs(db, idx);
  size_t i = 0;
  for (; have != nullptr && have[i] != nullptr; ++i) {
    if (i >= want.size() || std::strlen(have[i]) != want[i].size() ||
        strncasecmp(have[i], want[i].c_str(), want[i].size()) != 0)
      return false;
  }
  return have != nullptr && i == want.size();
}

// The column of an ORDER BY item, its sort-index name part and key field.
int order_index(TABDESC *td, LPST *order, std::string &name, std::vector<std::string> &fields, bool &ascending) {
  name.assign(1, 'S');
  fields.clear();
  int direction = -1;
  LPSTELEM *cursor = nullptr;
  void *data = nullptr;
  long size = 0;
  while (lpst_next(order, &cursor, &data, &size) == 0) {
    if (data == nullptr || size != static_cast<long>(sizeof(ORDERITEM)))
      return zyn::exec::fail(kModule, __LINE__, "sizeof (ORDERITEM)", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
    const auto *item = static_cast<const ORDERITEM *>(data);
    if (item->col.s_creator[0] != '\0' || item->col.s_tabname[0] != '\0')
      return zyn::exec::fail(kModule, __LINE__, "order column not qualified", "DBI_E_EXECERR", DBI_E_EXECERR);
    char colname[CAT_NAME_LEN + 1];
    set_name(colname, item->col.s_colname);
    void *cd = nullptr;
    if (lphtge(td->p_htb_cols, colname, &cd, nullptr) != 0 || cd == nullptr) return DBI_E_INV_COL_NAM;
    const int dir = item->i_asc != 0 ? 1 : 0;
    if (direction >= 0 && dir != direction)
      return zyn::exec::fail(kModule, __LINE__, "i_sort_new EQ i_sort", "DBI_E_EXECERR", DBI_E_EXECERR);
    direction = dir;
    ascending = dir != 0;
    name += std::to_string(static_cast<const COLDESC *>(cd)->i_col);
    name += dir != 0 ? "A" : "D";
    fields.push_back(key_spec(static_cast<const COLDESC *>(cd)));
  }
  if (name.size() > STMT_INDEX_NAME_MAX)
    return zyn::exec::fail(kModule, __LINE__, "strlen (s_index) <= STMT_INDEX_NAME_MAX", "DBI_E_EXECERR",
                      DBI_E_EXECERR);
  return 0;
}

bool g_shared_reads = false;  // exec_set_shared_reads

// open_table for a statement that only reads: shared outside a transaction
// while exec_set_shared_reads is on.
int open_for_reading(TABDESC *td, ISAMDB **db) {
  const int before = isam_set_shared_open(g_shared_reads && Eflg_transact == 0 ? 1 : 0);
  const int rc = open_table(&td->ts, db);
  (void)isam_set_shared_open(before);
  return rc;
}

// Whether the table already has the sort index as it must be (or walks
// PRIMARY for it), so that ensure_index only reads.
bool index_ready(ISAMDB *db, const std::string &name, const std::vector<std::string> &fields, bool ascending) {
  ISAMINDEX *pk = ascending ? ihandle(db, "PRIMARY") : nullptr;
  if (pk != nullptr && same_specs(db, pk, fields)) return true;
  ISAMINDEX *found = ihandle(db, name.c_str());
  return found != nullptr && same_specs(db, found, fields);
}

// Makes the sort index when the table does not have it yet.  An ascending
// list whose key fields are PRIMARY's (text columns: the same key texts, so
// the same entries in the same order) walks PRIMARY instead: name becomes
// "PRIMARY".  A table opened shared that lacks the index is opened again,
// exclusively, to make it.
int ensure_index(TABDESC *td, std::string &name, const std::vector<std::string> &fields, bool ascending) {
  ISAMDB *db = nullptr;
  int rc = open_for_reading(td, &db);
  if (rc == 0 && isam_is_shared(db) == 1 && !index_ready(db, name, fields, ascending)) {
    rc = zyn::exec::stmt_end(td, db, 0);
    db = nullptr;
    if (rc == 0) rc = open_table(&td->ts, &db);
  }
  ISAMINDEX *pk = rc == 0 && ascending ? ihandle(db, "PRIMARY") : nullptr;
  if (pk != nullptr && same_specs(db, pk, fields)) {
    name = "PRIMARY";
    return zyn::exec::stmt_end(td, db, 0);
  }
  ISAMINDEX *found = rc == 0 ? ihandle(db, name.c_str()) : nullptr;
  if (found != nullptr && !same_specs(db, found, fields)) {
    if (irmindex(db, name.c_str()) != OK)
      rc = zyn::exec::fail(kModule, __LINE__, "irmindex (p_db, s_index) == OK", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
    found = nullptr;
  }
  if (rc == 0 && found == nullptr) {
    std::vector<const char *> f;
    for (const auto &s : fields) f.push_back(s.c_str());
    f.push_back(nullptr);
    if (imkindex(db, name.c_str(), f.data()) != OK)
      rc = zyn::exec::fail(kModule, __LINE__, "imkindex (p_db, s_index, fields) == OK", "RC_INTERNAL_ERROR",
                      RC_INTERNAL_ERROR);
  }
  if (rc == 0 && iflush_db(db) != OK)
    rc = zyn::exec::fail(kModule, __LINE__, "iflush_db (p_db) == OK", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
  // The scan opens the table again; until then it is kept only by a
  // transaction or an open scan.
  const int end = zyn::exec::stmt_end(td, db, 0);
  return rc != 0 ? rc : end;
}

// Puts the index on the scan's first row: OK, the end (EOI, BOI), I_ERROR.
int position_start(const Scan &sc, ISAMINDEX *idx) { return zyn::exec::plan_start(sc.db, idx, sc.plan, sc.forward); }

// Puts the index back on the scan's place: on the entry of its last row, or,
// when that entry has gone, next to where it was (forwards: the entry that
// now follows the place; backwards: the one before it).  The row found on
// the saved entry is not stepped over here: another row may have taken that
// record and key (an UPDATE moves a row into the space a delete freed), and
// the fetch loop passes over it only when it is a row returned already.
int position_after(const Scan &sc, ISAMINDEX *idx) {
  const int r = isam_setpos(sc.db, idx, sc.entry.data(), static_cast<int>(sc.entry.size()), sc.offset);
  if (r == I_ERROR) return I_ERROR;
  if (!sc.forward && r != FOUND && ifindprev(sc.db, idx) == I_ERROR) return I_ERROR;  // from EOI: the last entry
  return zyn::exec::plan_settle(sc.db, idx, sc.plan, sc.forward);
}

// Saves the entry of the row the scan returns and remembers its keys.
bool remember(Scan &sc, ISAMINDEX *idx, char *const *row) {
  std::string sort_key = zyn::exec::row_key(row, sc.idx_fields);
  std::string pk_key = zyn::exec::row_key(row, sc.pk_fields);
  int len = 0;
  int32_t off = 0;
  std::string &entry = sc.scratch;  // becomes sc.entry when it is read whole
  if (entry.size() < 64) entry.resize(64);
  int r = isam_getpos(sc.db, idx, entry.data(), static_cast<int>(entry.size()), &len, &off);
  if (r == I_ERROR && isam_errno == 11 && len > 0) {  // a longer key than the last one
    entry.resize(static_cast<size_t>(len));
    r = isam_getpos(sc.db, idx, entry.data(), len, &len, &off);
  }
  if (r != OK || len < 1) return false;
  entry.resize(static_cast<size_t>(len));
  if (sc.at != Scan::At::kRow || zyn::exec::key_cmp(sort_key, sc.sort_key) != 0) sc.returned.clear();
  sc.returned.insert(std::move(pk_key));
  sc.sort_key = std::move(sort_key);
  sc.entry.swap(entry);
  sc.offset = off;
  sc.at = Scan::At::kRow;
  sc.stamp = isam_stamp(sc.db, idx);
  return true;
}

// Whether a row has the index key of the last row the scan returned.
bool under_last_key(const Scan &sc, char *const *row) {
  return zyn::exec::key_cmp(zyn::exec::row_key(row, sc.idx_fields), sc.sort_key) == 0;
}

// Whether the scan returned this row (under the last row's index key)
// already: the last row itself, or a row that an UPDATE moved further on
// among equal keys.
bool returned(const Scan &sc, char *const *row) { return sc.returned.count(zyn::exec::row_key(row, sc.pk_fields)) != 0; }

// A scan of PRIMARY served by a sort index.  The first fetch walks the
// sort index's runs and keeps the PRIMARY keys of the rows that match, put
// into PRIMARY order; each fetch then finds the next of them through
// PRIMARY and tests the condition again, so a row deleted or changed since
// is passed over.  Rows that come to match after the first fetch are not
// returned.  0 with the row read (row), DBI_W_END_FETCH, or an error.
int fetch_listed(Scan &sc, const TABDESC *td, ISAMINDEX *pk, std::vector<char *> &row) {
  if (sc.at == Scan::At::kEnd) return DBI_W_END_FETCH;
  if (sc.at == Scan::At::kStart) {
    std::vector<std::pair<std::string, std::vector<std::string>>> found;
    int at = zyn::exec::plan_start(sc.db, sc.via, sc.plan, true);
    for (; at == OK; at = zyn::exec::plan_step(sc.db, sc.via, sc.plan, true)) {
      const int r = zyn::exec::get_row(sc.db, sc.via, td->i_row_size, sc.ncols, row);
      if (r == EOI || r == BOI) break;
      if (r != OK) return zyn::exec::fail(kModule, __LINE__, "get_row (p_db, p_idx, row) == OK", "RC_INTERNAL_ERROR",
                                     RC_INTERNAL_ERROR);
      int match = 0;
      const int rc = sc.test.test(row, &match);
      if (rc != 0) return rc;
      if (match == 0) continue;
      std::vector<std::string> values;
      for (int f : sc.pk_fields) values.emplace_back(row[static_cast<size_t>(f)] != nullptr ? row[static_cast<size_t>(f)] : "");
      found.emplace_back(zyn::exec::row_key(row.data(), sc.pk_fields), std::move(values));
    }
    if (at == I_ERROR)
      return zyn::exec::fail(kModule, __LINE__, "ifindnext (p_db, p_idx) != I_ERROR", "RC_INTERNAL_ERROR",
                        RC_INTERNAL_ERROR);
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return zyn::exec::key_cmp(a.first, b.first) < 0; });
    sc.keys.clear();
    for (auto &f : found) sc.keys.push_back(std::move(f.second));
    sc.next = 0;
    sc.at = Scan::At::kRow;
  }
  while (sc.next < sc.keys.size()) {
    const std::vector<std::string> &k = sc.keys[sc.next++];
    std::vector<const char *> kp;
    for (const auto &v : k) kp.push_back(v.c_str());
    kp.push_back(nullptr);
    const int f = ifindkey(sc.db, pk, kp.data());
    if (f == I_ERROR)
      return zyn::exec::fail(kModule, __LINE__, "ifindkey (p_db, p_idx, key) != I_ERROR", "RC_INTERNAL_ERROR",
                        RC_INTERNAL_ERROR);
    if (f != FOUND) continue;
    const int r = zyn::exec::get_row(sc.db, pk, td->i_row_size, sc.ncols, row);
    if (r != OK) return zyn::exec::fail(kModule, __LINE__, "get_row (p_db, p_idx, row) == OK", "RC_INTERNAL_ERROR",
                                   RC_INTERNAL_ERROR);
    int match = 0;
    const int rc = sc.test.test(row, &match);
    if (rc != 0) return rc;
    if (match != 0) return 0;
  }
  sc.at = Scan::At::kEnd;
  return DBI_W_END_FETCH;
}

// The columns a scan reads of each row: those of its select list, its WHERE
// tree and the key fields it remembers; -1 (all) when that cannot be told.
int scan_columns(const Scan &sc, const STMT *st) {
  int last = sc.test.last_column();
  LPSTELEM *it = nullptr;
  void *data = nullptr;
  long size = 0;
  while (st->p_cols != nullptr && last != INT_MAX && lpst_next(st->p_cols, &it, &data, &size) == 0) {
    const auto *ref = size == static_cast<long>(sizeof(COLREF)) ? static_cast<const COLREF *>(data) : nullptr;
    last = ref == nullptr || ref->p_cd == nullptr || ref->p_cd->i_col < 0 ? INT_MAX : std::max(last, static_cast<int>(ref->p_cd->i_col));
  }
  for (int f : sc.idx_fields) last = std::max(last, f);
  for (int f : sc.pk_fields) last = std::max(last, f);
  return last == INT_MAX ? -1 : last + 1;
}

}  // namespace

namespace zyn::exec {

bool scan_holds(ISAMDB *db) {
  bool held = false;
  for (auto it = g_scans.begin(); it != g_scans.end();) {
    if (isam_nfields((*it)->db) < 0) {  // its table was closed meanwhile
      it = g_scans.erase(it);
      continue;
    }
    if ((*it)->db == db) held = true;
    ++it;
  }
  return held;
}

}  // namespace zyn::exec

extern "C" {

int exec_scan_holds(ISAMDB *db) { return zyn::exec::scan_holds(db) ? 1 : 0; }

void exec_scan_after_rollback(ISAMDB *db) {
  for (auto &s : g_scans) {
    if (s->db != db || s->cur == nullptr || s->cur->p_stmt == nullptr) continue;
    // The rollback removed the scan's index (a sort index made in the
    // transaction): the scan ends; otherwise it goes on from its place.
    if (ihandle(db, s->cur->p_stmt->s_index) != s->cur->p_idx) s->at = Scan::At::kEnd;
    // A sort index that was to serve a scan of PRIMARY and is gone: the scan
    // walks the whole of PRIMARY instead.
    if (s->via != nullptr && s->at == Scan::At::kStart && ihandle(db, s->via_name.c_str()) != s->via) {
      s->via = nullptr;
      s->plan = zyn::exec::KeyPlan{};
    }
  }
}

void exec_forget_scans(void) { g_scans.clear(); }

int build_stmt(int16_t kind, int16_t nparams, TABDESC *td, LPST *cols, LPST *vals, EXPRNODE *where, LPST *order,
               STMT *out) {
  if (out == nullptr || td == nullptr)
    return zyn::exec::fail(kModule, __LINE__, "p_td != NULL", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
  *out = STMT{};
  if (kind != STMT_DELETE && kind != STMT_INSERT && kind != STMT_UPDATE && kind != STMT_SELECT)
    return zyn::exec::fail(kModule, __LINE__, "known statement kind", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
  if (nparams < 0 || nparams > SQLDA_MAX)
    return zyn::exec::fail(kModule, __LINE__, "i_param_num <= SQLDA_MAX", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
  LPST *list = cols;
  bool made = false;
  if (kind == STMT_SELECT && list == nullptr) {
    if (td->i_col_num > SQLDA_MAX)
      return zyn::exec::fail(kModule, __LINE__, "i_col_num <= SQLDA_MAX", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
    if (lpstcs(&list) != 0)
      return zyn::exec::fail(kModule, __LINE__, "lpstcs (&p_sel) == 0", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
    made = true;
    for (int i = 0; i < td->i_col_num; ++i) {
      COLREF ref{};
      ref.p_cd = td->pp_cols[i];
      set_name(ref.s_tabname, td->ts.s_tabname);
      set_name(ref.s_colname, td->pp_cols[i]->s_colname);
      if (lpstqu(list, &ref, sizeof ref) != 0) {
        (void)lpstds(list);
        return zyn::exec::fail(kModule, __LINE__, "lpstqu (p_sel, &colref) == 0", "RC_INTERNAL_ERROR",
                          RC_INTERNAL_ERROR);
      }
    }
  }
  auto give_up = [&](int rc) {
    if (made) (void)lpstds(list);
    return rc;
  };
  if (kind == STMT_SELECT && list->l_count > SQLDA_MAX)
    return give_up(
        zyn::exec::fail(kModule, __LINE__, "i_sel_num <= SQLDA_MAX", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR));
  std::string index = "PRIMARY";
  if (kind == STMT_SELECT && order != nullptr && order->l_count > 0) {
    std::vector<std::string> fields;
    bool ascending = true;
    int rc = order_index(td, order, index, fields, ascending);
    if (rc == 0) rc = ensure_index(td, index, fields, ascending);
    if (rc != 0) return give_up(rc);
  }
  out->i_kind = kind;
  out->i_nparams = nparams;
  out->p_td = td;
  out->p_cols = list;
  out->p_vals = vals;
  out->p_where = where;
  out->p_order = order;
  std::snprintf(out->s_index, sizeof out->s_index, "%s", index.c_str());
  return 0;
}

int free_stmt_parts(STMT *stmt) {
  if (stmt == nullptr) return 0;
  zyn::exec::release_parts(stmt->p_cols, stmt->p_vals, stmt->p_where);
  if (stmt->p_order != nullptr) (void)lpstds(stmt->p_order);
  stmt->p_cols = nullptr;
  stmt->p_vals = nullptr;
  stmt->p_where = nullptr;
  stmt->p_order = nullptr;
  return 0;
}

int exec_set_shared_reads(int on) {
  const bool before = g_shared_reads;
  g_shared_reads = on != 0;
  return before ? 1 : 0;
}

int open_select_scan(CURSOR *cur) {
  if (cur == nullptr || cur->p_stmt == nullptr || cur->p_stmt->p_td == nullptr)
    return zyn::exec::fail(kModule, __LINE__, "p_cursor->p_stmt != NULL", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
  const STMT *st = cur->p_stmt;
  TABDESC *td = st->p_td;
  forget_scan(cur);
  cur->F_db = nullptr;
  cur->p_idx = nullptr;
  ISAMDB *db = nullptr;
  const int rc = open_for_reading(td, &db);
  cur->F_db = db;
  if (rc != 0) return rc;
  if (Eflg_transact != 0) (void)zyn::exec::stmt_end(td, db, 0);
  ISAMINDEX *idx = ihandle(db, st->s_index);
  if (idx == nullptr)
    return zyn::exec::fail(kModule, __LINE__, "(p_idx = ihandle (p_db, s_index)) != NULL", "RC_INTERNAL_ERROR",
                      RC_INTERNAL_ERROR);
  cur->p_idx = idx;
  auto sc = std::make_unique<Scan>();
  sc->cur = cur;
  sc->db = db;
  const bool primary = is_primary(st->s_index);
  sc->forward = primary || cur->i_asc != 0;
  ISAMINDEX *pk = primary ? idx : ihandle(db, "PRIMARY");
  if (pk == nullptr || !zyn::exec::index_fields(db, idx, sc->idx_fields) || !zyn::exec::index_fields(db, pk, sc->pk_fields))
    return zyn::exec::fail(kModule, __LINE__, "index_fields (p_db, p_idx) == TRUE", "RC_INTERNAL_ERROR",
                      RC_INTERNAL_ERROR);
  zyn::exec::IndexKey key;
  if (!zyn::exec::index_key(db, idx, key))
    return zyn::exec::fail(kModule, __LINE__, "index_fields (p_db, p_idx) == TRUE", "RC_INTERNAL_ERROR",
                      RC_INTERNAL_ERROR);
  sc->plan = zyn::exec::plan_keys(td, key, st->p_where);
  sc->test = zyn::exec::RowTest(st->p_where);
  sc->ncols = scan_columns(*sc, st);
  if (primary && !sc->plan.bounded) {
    ISAMINDEX *walk = nullptr;
    zyn::exec::KeyPlan plan;
    if (zyn::exec::choose_index(td, db, st->p_where, walk, plan, &sc->plan) && walk != idx) {
      sc->via = walk;
      sc->plan = std::move(plan);
      for (const char *const *n = igetidxnames(db); n != nullptr && *n != nullptr; ++n) {
        if (ihandle(db, *n) == walk) sc->via_name = *n;
      }
    }
  }
  if (sc->via == nullptr && position_start(*sc, idx) == I_ERROR)
    return zyn::exec::fail(kModule, __LINE__, "ifindfirst (p_db, p_idx) != I_ERROR", "RC_INTERNAL_ERROR",
                      RC_INTERNAL_ERROR);
  g_scans.push_back(std::move(sc));
  return 0;
}

int fetch_row(CURSOR *cur, SQLDA *out) {
  if (Eflg_trans_err != 0) return DBI_E_TRANSERR;
  Scan *sc = scan_of(cur);
  if (sc == nullptr || out == nullptr || cur->p_stmt == nullptr || cur->p_stmt->p_td == nullptr ||
      cur->F_db == nullptr || cur->F_db != sc->db || cur->p_idx == nullptr || isam_nfields(cur->F_db) < 0)
    return zyn::exec::fail(kModule, __LINE__, "cursor open on its table", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
  const STMT *st = cur->p_stmt;
  const TABDESC *td = st->p_td;
  const int cap = out->i_cap < SQLDA_MAX ? out->i_cap : SQLDA_MAX;
  const int nsel = st->p_cols != nullptr ? st->p_cols->l_count : 0;
  if (nsel > cap)
    return zyn::exec::fail(kModule, __LINE__, "i_sel_num <= p_sqlda->i_cap", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
  if (sc->at == Scan::At::kEnd) return DBI_W_END_FETCH;
  ISAMDB *db = cur->F_db;
  ISAMINDEX *idx = cur->p_idx;
  std::vector<char *> row;
  int rc = 0;
  if (sc->via != nullptr) {
    rc = fetch_listed(*sc, td, idx, row);
    if (rc != 0) return rc;
  } else {
    // Other statements may have moved the index since the last fetch; when
    // nothing did, it still stands on the last row returned, and the scan
    // steps on from there.
    int at = 0;
    // Rows under the last returned row's index key come first in the walk;
    // once a row with another key is read, no later one of this walk can
    // have been returned.
    bool may_be_seen = sc->at == Scan::At::kRow;
    // A walk of the whole index forwards reads each row with its step.
    const bool fused = !sc->plan.bounded && sc->forward;
    bool stepped = false;  // the row was read with the step, its result in read
    int read = I_ERROR;
    if (sc->at == Scan::At::kStart) {
      at = position_start(*sc, idx);
    } else if (sc->stamp != 0 && isam_stamp(db, idx) == sc->stamp) {
      at = zyn::exec::plan_step(db, idx, sc->plan, sc->forward);
    } else {
      at = position_after(*sc, idx);
    }
    for (;;) {
      if (at == I_ERROR)
        return zyn::exec::fail(kModule, __LINE__, "isam_setpos (p_db, p_idx, pos) != I_ERROR", "RC_INTERNAL_ERROR",
                          RC_INTERNAL_ERROR);
      if (at != OK) {
        sc->at = Scan::At::kEnd;
        return DBI_W_END_FETCH;
      }
      const int r = stepped ? read : zyn::exec::get_row(db, idx, td->i_row_size, sc->ncols, row);
      if (r == EOI || r == BOI) {
        sc->at = Scan::At::kEnd;
        return DBI_W_END_FETCH;
      }
      if (r != OK)
        return zyn::exec::fail(kModule, __LINE__, "get_row (p_db, p_idx, row) == OK", "RC_INTERNAL_ERROR",
                          RC_INTERNAL_ERROR);
      int match = 0;
      if (may_be_seen && !under_last_key(*sc, row.data())) may_be_seen = false;
      if (!may_be_seen || !returned(*sc, row.data())) {
        rc = sc->test.test(row, &match);
        if (rc != 0) {
          (void)remember(*sc, idx, row.data());  // the next fetch goes on behind it
          return rc;
        }
      }
      if (match != 0) break;
      stepped = fused;
      at = fused ? zyn::exec::next_row(db, idx, td->i_row_size, sc->ncols, row, &read)
                 : zyn::exec::plan_step(db, idx, sc->plan, sc->forward);
    }
    if (!remember(*sc, idx, row.data()))
      return zyn::exec::fail(kModule, __LINE__, "isam_getpos (p_db, p_idx, pos) == OK", "RC_INTERNAL_ERROR",
                        RC_INTERNAL_ERROR);
  }
  const zyn::exec::CurrentRow current(row.data(), static_cast<int>(row.size()) - 1);
  LPSTELEM *it = nullptr;
  void *data = nullptr;
  long size = 0;
  int i = 0;
  while (i < nsel && lpst_next(st->p_cols, &it, &data, &size) == 0) {
    if (data == nullptr || size != static_cast<long>(sizeof(COLREF))) return DBI_E_INV_COL_NAM;
    const auto *ref = static_cast<const COLREF *>(data);
    if (ref->p_cd == nullptr || get_col_val(ref->p_cd, &out->sqlvar[i]) != 0) return DBI_E_INV_COL_NAM;
    ++i;
  }
  out->i_count = static_cast<int16_t>(i);
  return 0;
}

int close_select_scan(CURSOR *cur, long rc) {
  if (cur == nullptr) return 0;
  forget_scan(cur);
  ISAMDB *db = cur->F_db;
  cur->F_db = nullptr;
  cur->p_idx = nullptr;
  if (db == nullptr) return 0;
  // The end of the rows is the normal end of a scan, not a failure.
  const int result = (rc == DBI_W_END_FETCH) ? 0 : static_cast<int>(rc);
  const TABDESC *td = cur->p_stmt != nullptr ? cur->p_stmt->p_td : nullptr;
  if (Eflg_transact != 0) {
    const int r = zyn::exec::stmt_end(td, db, result);  // kept by the transaction
    return result == 0 ? r : 0;
  }
  return zyn::exec::stmt_end(td, db, 0);
}

}  // extern "C"
