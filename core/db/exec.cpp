// Statement execution: shared state, rows and keys, the conversion between
// stored column texts and typed values, the statement end, and the DELETE and
// INSERT statements (UPDATE: exec_update.cpp; evaluation: exec_eval.cpp;
// SELECT scans and sort indexes: exec_select.cpp; access paths:
// exec_range.cpp).
//
// Design: every statement opens its table (which takes the table's file lock),
// works through the table's PRIMARY index and ends with the statement end:
// inside a transaction the table stays open in the transaction table, else it
// is closed.  A row is read into one process-wide row buffer and addressed
// through an array of text pointers; values made while evaluating come from
// the expression pool, emptied before each row.  A WHERE tree that bounds the
// leading PRIMARY key fields (exec_range.cpp) walks only the runs of the
// index that can hold its rows, which visits the same rows in the same order
// as a walk of the whole index, only fewer of them; a DELETE whose condition
// bounds only a column with a sort index walks that index instead.  Column operands read the current
// row, which is set for one row's evaluation at a time (zyn::exec::CurrentRow)
// and cleared with the storage it points into; an INSERT has no current row,
// and values that name a column are refused (256082).
//
// Invariants:
//   1. A statement that fails still runs the statement end, so its table is
//      released (or kept by the transaction) on every path.
//   2. Lists and trees are released exactly as the keep flag says.
//   3. Stored texts are never longer than a CHAR column's width; numbers are
//      printed at the column's width with a sign.
//
// Uses: the catalogue (open_table, release_table, tab_file), the ISAM layer,
// core/base/lpht and lpstr (lists, hash tables, pools), core/base/lpdiag, the
// B-tree's key comparison, the severe-error report.
#include "core/db/exec.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/base/lpsecret.h"
#include "core/db/btree.h"
#include "core/db/exec_int.h"
#include "core/db/severe.h"

int Eflg_transact = 0;
int Eflg_trans_err = 0;
LPHT *Ep_htb_trans = nullptr;
LPPOOL *Ep_pool_STMT = nullptr;

namespace {

constexpr const char *kModule = "exec";
constexpr long kExprPoolBlock = 200;

LPPOOL *g_expr_pool = nullptr;
bool g_expr_used = false;      // something was taken from the pool since its last reset
constexpr long kExprRun = 1024;  // the run of the pool that small pieces are cut from
char *g_run = nullptr;           // its next free byte ...
long g_run_left = 0;             // ... and what is left of it
std::vector<char> Sp_rowbuf;  // the process's row buffer
char **g_row = nullptr;      // the current row (see zyn::exec::CurrentRow)
int g_row_n = 0;
char g_empty[1] = {'\0'};  // the empty text of NULL and unnamed columns

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Names are short: compared inline, byte by byte, letters folded only where
// the bytes differ.
bool name_eq(const char *a, const char *b) {
  for (;; ++a, ++b) {
    if (*a == *b) {
      if (*a == '\0') return true;
      continue;
    }
    if (lower(*a) != lower(*b)) return false;
  }
}

// Whether the name a equals the first n bytes of b, read up to its first
// NUL (a list element holding a column name); a holds at least n + 1 bytes
// (a column descriptor's name).
bool same_name_n(const char *a, const char *b, size_t n) {
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // The first eight bytes at once (a column name is at least that long):
    // equal up to a's first NUL, or all eight equal without one.
    if (n >= 8) {
      uint64_t x, y;
      std::memcpy(&x, a, 8);
      std::memcpy(&y, b, 8);
      const uint64_t diff = x ^ y;
      const uint64_t zero = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
      if (zero != 0) return diff == 0 || std::countr_zero(diff) / 8 > std::countr_zero(zero) / 8;
      if (diff != 0) return false;
      i = 8;
    }
  }
  for (; i < n; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == '\0') return true;
  }
  return a[n] == '\0';
}

// A text printed with one of our formats into the expression pool.
template <typename... Args>
char *pool_printf(const char *fmt, Args... args) {
  const int n = std::snprintf(nullptr, 0, fmt, args...);
  if (n < 0) return nullptr;
  char *p = static_cast<char *>(zyn::exec::expr_alloc(n + 1));
  if (p != nullptr) std::snprintf(p, static_cast<size_t>(n) + 1, fmt, args...);
  return p;
}

// Releases the caller's lists at the end of a statement when keep is 0.
class PartsGuard {
 public:
  PartsGuard(int16_t keep, LPST *cols, LPST *vals, EXPRNODE *where)
      : keep_(keep), cols_(cols), vals_(vals), where_(where) {}
  ~PartsGuard() {
    if (keep_ == 0) zyn::exec::release_parts(cols_, vals_, where_);
  }
  PartsGuard(const PartsGuard &) = delete;
  PartsGuard &operator=(const PartsGuard &) = delete;

 private:
  int16_t keep_;
  LPST *cols_;
  LPST *vals_;
  EXPRNODE *where_;
};

int enter_transaction(const TABDESC *td, ISAMDB *db, int rc) {
  if (Ep_htb_trans == nullptr && lphtct(10, &Ep_htb_trans) != 0) {
    Ep_htb_trans = nullptr;
    return zyn::exec::fail(kModule, __LINE__, "lphtct (10, &Ep_htb_trans) == 0", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
  }
  const char *key = tab_file(&td->ts);  // (its buffer holds until the next tab_file)
  void *data = nullptr;
  if (lphtge(Ep_htb_trans, key, &data, nullptr) == 0 && data != nullptr) {
    auto *e = static_cast<TRANSENTRY *>(data);
    e->l_rc = rc;
    e->p_db = db;
    return rc;
  }
  // The transaction's end commits the table, and the commit writes what the
  // statements changed: until then the data file's writes stay here.
  if (isam_defer_writes(db, 1) != OK)
    return zyn::exec::fail(kModule, __LINE__, "isam_defer_writes (p_db, 1) == OK", "RC_INTERNAL_ERROR",
                           RC_INTERNAL_ERROR);
  const TRANSENTRY e{rc, db};
  if (lphtce(Ep_htb_trans, key, &e, sizeof e) != 0)
    return zyn::exec::fail(kModule, __LINE__, "lphtce (Ep_htb_trans, name, &entry) == 0", "RC_INTERNAL_ERROR",
                      RC_INTERNAL_ERROR);
  return rc;
}

// A vector taken from a small store of emptied ones and given back at the
// end of its scope, so that a statement run over and over (every INSERT of
// a transaction) allocates none; a nested statement takes another.
template <typename T>
class Reused {
 public:
  Reused() {
    auto &s = store();
    if (!s.empty()) {
      v_ = std::move(s.back());
      s.pop_back();
    }
    v_.clear();
  }
  ~Reused() {
    auto &s = store();
    if (s.size() < 4) {
      try {
        s.push_back(std::move(v_));
      } catch (const std::bad_alloc &) {
        // not kept: the next one allocates
      }
    }
  }
  Reused(const Reused &) = delete;
  Reused &operator=(const Reused &) = delete;
  std::vector<T> &operator*() { return v_; }
  std::vector<T> *operator->() { return &v_; }

 private:
  static std::vector<std::vector<T>> &store() {
    static auto *s = new std::vector<std::vector<T>>();  // never destroyed: used until the exit
    return *s;
  }
  std::vector<T> v_;
};

// The key values of a row in key order (null-terminated pointer list).
void key_values(char *const *row, const std::vector<int> &fields, std::vector<const char *> &v) {
  v.clear();
  v.reserve(fields.size() + 1);
  for (int f : fields) v.push_back(row[f] != nullptr ? row[f] : g_empty);
  v.push_back(nullptr);
}

int delete_rows(TABDESC *td, ISAMDB *db, EXPRNODE *where, long &count) {
  if (!zyn::exec::layout_ok(td, db))
    return zyn::exec::fail(kModule, __LINE__, "table files match the descriptor", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
  // PRIMARY, or a sort index that bounds the rows: which rows go does not
  // depend on the order in which a safe condition meets them.
  ISAMINDEX *idx = nullptr;
  zyn::exec::KeyPlan plan;
  if (!zyn::exec::choose_index(td, db, where, idx, plan))
    return zyn::exec::fail(kModule, __LINE__, "(p_idx = ihandle (p_db, \"PRIMARY\")) != NULL", "RC_INTERNAL_ERROR",
                      RC_INTERNAL_ERROR);
  int at = zyn::exec::plan_start(db, idx, plan, true);
  const bool single = zyn::exec::primary_one_key(db, idx, plan);
  std::vector<char *> row;
  for (;;) {
    if (at == I_ERROR)
      return zyn::exec::fail(kModule, __LINE__, "ifindnext (p_db, p_idx) != I_ERROR", "RC_INTERNAL_ERROR",
                        RC_INTERNAL_ERROR);
    if (at != OK) return 0;
    const int r = zyn::exec::get_row(db, idx, td->i_row_size, row);
    if (r == EOI || r == BOI) return 0;
    if (r != OK)
      return zyn::exec::fail(kModule, __LINE__, "get_row (p_db, p_idx, row) == OK", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
    int match = 0;
    const int rc = zyn::exec::test_row(row, where, &match);
    if (rc != 0) return rc;
    if (match != 0) {
      // The index then stands on the following row: read it without stepping.
      if (idelrec(db, idx) == I_ERROR)
        return zyn::exec::fail(kModule, __LINE__, "idelrec (p_db, p_idx) != I_ERROR", "RC_INTERNAL_ERROR",
                          RC_INTERNAL_ERROR);
      ++count;
      if (single) return 0;  // the one row of its key is gone
      at = zyn::exec::plan_settle(db, idx, plan, true);
    } else {
      if (single) return 0;
      at = zyn::exec::plan_step(db, idx, plan, true);
    }
  }
}

// Whether an expression reads a column.  An INSERT has no current row, so a
// column is no value there.
bool reads_column(const EXPRNODE *node, int depth) {
  if (node == nullptr || depth > 1000) return node != nullptr;  // too deep: refused all the same
  if (node->i_kind == EXPR_COLUMN) return true;
  if (node->i_kind == EXPR_VALUE || node->i_kind == EXPR_PARAM) return false;
  return reads_column(static_cast<const EXPRNODE *>(node->p_left), depth + 1) ||
         reads_column(static_cast<const EXPRNODE *>(node->p_right), depth + 1);
}

bool values_read_columns(LPST *vals) {
  for (const LPSTELEM *e = vals != nullptr ? vals->p_first : nullptr; e != nullptr; e = e->p_next) {
    const auto *node = static_cast<const EXPRNODE *>(e->p_data);
    if (node != nullptr && (node->i_kind == EXPR_VALUE || node->i_kind == EXPR_PARAM)) continue;  // most values
    if (reads_column(node, 0)) return true;
  }
  return false;
}

int insert_row(TABDESC *td, ISAMDB *db, const std::vector<NEWVAL> &newvals) {
  if (!zyn::exec::layout_ok(td, db))
    return zyn::exec::fail(kModule, __LINE__, "table files match the descriptor", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
  Reused<char *> row;
  row->assign(static_cast<size_t>(td->i_col_num) + 1, nullptr);
  const zyn::exec::CurrentRow none(nullptr, 0);
  int rc = zyn::exec::put_new_vals(td, newvals, row->data(), 1);
  if (rc != 0) return rc;
  ISAMINDEX *idx = ihandle(db, "PRIMARY");
  Reused<int> fields;
  if (idx == nullptr || !zyn::exec::index_fields(db, idx, *fields))
    return zyn::exec::fail(kModule, __LINE__, "(p_idx = ihandle (p_db, \"PRIMARY\")) != NULL", "RC_INTERNAL_ERROR",
                      RC_INTERNAL_ERROR);
  Reused<const char *> key;
  key_values(row->data(), *fields, *key);
  rc = ifindkey(db, idx, key->data());
  if (rc == FOUND) return DBI_E_NO_DUP;
  if (rc == I_ERROR)
    return zyn::exec::fail(kModule, __LINE__, "ifindkey (p_db, p_idx, key) != I_ERROR", "RC_INTERNAL_ERROR",
                      RC_INTERNAL_ERROR);
  if (iaddrec(db, nullptr, row->data()) != OK)
    return zyn::exec::fail(kModule, __LINE__, "iaddrec (p_db, NULL, row) == OK", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
  return 0;
}

}  // namespace

namespace zyn::exec {

// A number as the columns store it (a sign, then up to 18 digits, nothing
// after them) read without the cost of strtol: every number column of every
// row a SELECT returns goes through here.  False for any other text, which
// strtol then reads.
bool stored_number(const char *t, long *out) {
  const bool neg = *t == '-';
  if (*t == '+' || *t == '-') ++t;
  long v = 0;
  int n = 0;
  for (; *t >= '0' && *t <= '9'; ++t, ++n) {
    if (n == 18) return false;
    v = v * 10 + (*t - '0');
  }
  if (n == 0 || *t != '\0') return false;
  *out = neg ? -v : v;
  return true;
}

// A number as "%+0*ld" prints it at the width (sign, zeros, digits), in the
// expression pool without the cost of a formatted print: every number
// column of every INSERT and UPDATE goes through here.
char *pool_number(int width, long x) {
  if (width < 0) return pool_printf("%+0*ld", width, x);  // (no column is that wide)
  unsigned long long u = x < 0 ? 0ull - static_cast<unsigned long long>(x) : static_cast<unsigned long long>(x);
  // Its digits: from its bit width, one comparison (u < 2^64 < 10^20).
  static constexpr unsigned long long kTens[20] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull,
                                                   10000000ull, 100000000ull, 1000000000ull, 10000000000ull,
                                                   100000000000ull, 1000000000000ull, 10000000000000ull,
                                                   100000000000000ull, 1000000000000000ull, 10000000000000000ull,
                                                   100000000000000000ull, 1000000000000000000ull,
                                                   10000000000000000000ull};
  const int guess = (static_cast<int>(std::bit_width(u | 1u)) * 1233) >> 12;  // floor(log10) or one more
  const int nd = std::max(1, guess + 1 - (u < kTens[guess] ? 1 : 0));  // zero has one digit
  const int total = std::max(width, nd + 1);
  char *p = static_cast<char *>(zyn::exec::expr_alloc(total + 1));
  if (p == nullptr) return nullptr;
  // Two digits at a time from the end, then the zeros and the sign.
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char *d = p + total;
  *d = '\0';
  while (u >= 100) {
    const auto two = static_cast<size_t>(u % 100) * 2;
    u /= 100;
    *--d = kPairs[two + 1];
    *--d = kPairs[two];
  }
  if (u >= 10) {
    const auto two = static_cast<size_t>(u) * 2;
    *--d = kPairs[two + 1];
    *--d = kPairs[two];
  } else {
    *--d = static_cast<char>('0' + u);
  }
  while (d > p + 1) *--d = '0';
  p[0] = x < 0 ? '-' : '+';
  return p;
}

void *expr_alloc(long size) {
  g_expr_used = true;
  // Small pieces (the texts of a row's values) are cut from a run taken
  // from the pool at once; the pool's reset frees both.
  if (size < 0 || size > kExprRun / 4) return lppool_alloc(size, &g_expr_pool, kExprPoolBlock);
  const long want = size == 0 ? 8 : (size + 7) / 8 * 8;
  if (want <= g_run_left) {
    char *p = g_run;
    g_run += want;
    g_run_left -= want;
    return p;
  }
  auto *run = static_cast<char *>(lppool_alloc(kExprRun, &g_expr_pool, kExprPoolBlock));
  if (run == nullptr) return nullptr;
  g_run = run + want;
  g_run_left = kExprRun - want;
  return run;
}

void expr_reset() {
  // A row whose evaluation made nothing leaves nothing to empty.
  if (g_expr_pool != nullptr && g_expr_used) lppool_reset(g_expr_pool);
  g_expr_used = false;
  g_run = nullptr;
  g_run_left = 0;
}

char *expr_strndup(const char *text, size_t n) {
  const size_t len = strnlen(text, n);
  char *p = static_cast<char *>(expr_alloc(static_cast<long>(len) + 1));
  if (p == nullptr) return nullptr;
  std::memcpy(p, text, len);
  p[len] = '\0';
  return p;
}

CurrentRow::CurrentRow(char **row, int n) : saved_row_(g_row), saved_n_(g_row_n) {
  g_row = row;
  g_row_n = row != nullptr ? n : 0;
}

CurrentRow::~CurrentRow() {
  g_row = saved_row_;
  g_row_n = saved_n_;
}

int get_row(ISAMDB *db, ISAMINDEX *idx, int rowsize, std::vector<char *> &row) {
  return get_row(db, idx, rowsize, -1, row);
}

namespace {

// The row buffer grown for a row of rowsize bytes, and row sized for db's
// fields: cleared unless reads with the same ncols (>= 0) alone filled it.
void prepare_row(ISAMDB *db, int rowsize, int ncols, std::vector<char *> &row) {
  if (rowsize < 1) rowsize = 1;
  if (static_cast<size_t>(rowsize) >= Sp_rowbuf.size()) Sp_rowbuf.assign(2 * static_cast<size_t>(rowsize) + 2, '\0');
  const int nf = isam_nfields(db);
  const size_t want = static_cast<size_t>(nf < 0 ? 0 : nf) + 1;
  if (ncols < 0 || row.size() != want) row.assign(want, nullptr);
}

// get_row's result for the read result r.
int row_result(int r) {
  if (r == OK || r == EOI || r == BOI) return r;
  LPDIAG("ZYNEXE", "b", 1, "igetrec failed rc=%d isam_errno=%d", r, isam_errno);
  return I_ERROR;
}

}  // namespace

int get_row(ISAMDB *db, ISAMINDEX *idx, int rowsize, int ncols, std::vector<char *> &row) {
  prepare_row(db, rowsize, ncols, row);
  const int size = static_cast<int>(Sp_rowbuf.size());
  return row_result(ncols < 0 ? igetrec(db, idx, row.data(), Sp_rowbuf.data(), size)
                              : igetrec_view(db, idx, row.data(), ncols, Sp_rowbuf.data(), size));
}

int next_row(ISAMDB *db, ISAMINDEX *idx, int rowsize, int ncols, std::vector<char *> &row, int *read) {
  // A row that reads of this table with these columns sized stays as it is.
  if (row.empty() || ncols < 0 || static_cast<size_t>(rowsize) >= Sp_rowbuf.size()) prepare_row(db, rowsize, ncols, row);
  int r = I_ERROR;
  const int st = inextrec_view(db, idx, row.data(), ncols < 0 ? INT_MAX : ncols, Sp_rowbuf.data(),
                               static_cast<int>(Sp_rowbuf.size()), &r);
  if (st == OK) *read = row_result(r);
  return st;
}

int test_row(std::vector<char *> &row, EXPRNODE *where, int *match) {
  expr_reset();
  const CurrentRow current(row.data(), row.empty() ? 0 : static_cast<int>(row.size()) - 1);
  return eval_bool(where, match);
}

bool layout_ok(const TABDESC *td, ISAMDB *db) {
  // An open table's fields stay as they are until its close: a descriptor
  // found to match them is noted with the table and not compared again.
  if (td != nullptr && isam_note(db) == td) return true;
  const int nf = isam_nfields(db);
  if (td == nullptr || td->pp_cols == nullptr || nf != td->i_col_num) return false;
  const char *const *names = igetfldnames(db);
  if (names == nullptr) return false;
  for (int i = 0; i < nf; ++i) {
    if (names[i] == nullptr || td->pp_cols[i] == nullptr || !name_eq(names[i], td->pp_cols[i]->s_colname))
      return false;
  }
  isam_set_note(db, td);
  return true;
}

bool index_fields(ISAMDB *db, ISAMINDEX *idx, std::vector<int> &fields) {
  fields.clear();
  const char *const *all = igetfldnames(db);
  const int nf = isam_nfields(db);
  const char *const *key = igetidxfldnames(db, idx);
  if (all == nullptr || key == nullptr) return false;
  for (; *key != nullptr; ++key) {
    int found = -1;
    for (int f = 0; f < nf && found < 0; ++f) {
      if (all[f] != nullptr && name_eq(all[f], *key)) found = f;
    }
    if (found < 0) return false;
    fields.push_back(found);
  }
  return !fields.empty();
}

std::string row_key(char *const *row, const std::vector<int> &fields) {
  std::string key;
  for (int f : fields) {
    if (row[f] == nullptr) break;
    key.append(row[f]);
    key.push_back('\0');
  }
  return key;
}

int key_cmp(const std::string &a, const std::string &b) {
  return cb_defcmp(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()));
}

bool one_key(const KeyPlan &plan, size_t key_fields) {
  if (!plan.bounded || plan.segs.size() != 1 || plan.segs[0].lo != plan.segs[0].hi || key_fields == 0) return false;
  const std::string &lo = plan.segs[0].lo;
  return static_cast<size_t>(std::count(lo.begin(), lo.end(), '\0')) == key_fields;
}

bool primary_one_key(ISAMDB *db, ISAMINDEX *idx, const KeyPlan &plan) {
  if (!plan.bounded || plan.segs.size() != 1 || idx == nullptr || idx != ihandle(db, "PRIMARY")) return false;
  const char *const *key = igetidxfldnames(db, idx);
  size_t fields = 0;
  for (; key != nullptr && *key != nullptr; ++key) ++fields;
  return one_key(plan, fields);
}

int prepare_new_vals(TABDESC *td, LPST *cols, LPST *vals, std::vector<NEWVAL> &out) {
  out.clear();
  if (td == nullptr) {
    LPDIAG("ZYNEXE", "b", 1, "isa prep p_td is NULL!");
    return zyn::exec::fail(kModule, __LINE__, "p_td != NULL", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
  }
  // Every INSERT and UPDATE pairs its lists here: walked element by element
  // in place (lpst_next's order).
  const LPSTELEM *v = vals != nullptr ? vals->p_first : nullptr;
  int next_col = 0;  // where the next named column usually stands: after the last one
  for (const LPSTELEM *c = cols != nullptr ? cols->p_first : nullptr; c != nullptr; c = c->p_next, v = v->p_next) {
    if (vals == nullptr || v == nullptr || v->p_data == nullptr ||
        v->l_size != static_cast<int32_t>(sizeof(EXPRNODE)) || c->p_data == nullptr)
      return zyn::exec::fail(kModule, __LINE__, "one value per column", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
    const char *cname = static_cast<const char *>(c->p_data);
    const size_t n = c->l_size < static_cast<int32_t>(CAT_NAME_LEN + 1) ? static_cast<size_t>(c->l_size) : CAT_NAME_LEN;
    // Columns named in table order (most statements) are found without the
    // hash look-up: the column list holds the same descriptors as the table.
    void *cd = nullptr;
    if (td->pp_cols != nullptr && next_col >= 0 && next_col < td->i_col_num && td->pp_cols[next_col] != nullptr &&
        same_name_n(td->pp_cols[next_col]->s_colname, cname, n)) {
      cd = td->pp_cols[next_col];
    } else {
      char name[CAT_NAME_LEN + 1];
      std::memcpy(name, cname, n);
      name[n] = '\0';
      if (lphtge(td->p_htb_cols, name, &cd, nullptr) != 0 || cd == nullptr) {
        LPDIAG("ZYNEXE", "b", 1, "%s not found", name);
        return DBI_E_INV_COL_NAM;
      }
    }
    next_col = static_cast<COLDESC *>(cd)->i_col + 1;
    out.push_back(NEWVAL{static_cast<COLDESC *>(cd), static_cast<EXPRNODE *>(v->p_data)});
  }
  return 0;
}

void start_row(const TABDESC *td, char **row, int init) {
  const int n = td->i_col_num;
  if (init != 0) {
    for (int i = 0; i < n; ++i) row[i] = g_empty;
  }
  row[n] = nullptr;
}

int put_new_val(TABDESC *td, const NEWVAL &nv, char **row) {
  const int n = td->i_col_num;
  const COLDESC *cd = nv.p_cd;
  if (cd == nullptr || cd->i_col < 0 || cd->i_col >= n)
    return zyn::exec::fail(kModule, __LINE__, "p_cd->i_col < i_col_num", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
  VALUE v{};
  // A value or parameter (nearly every column of an INSERT) is read in
  // place; everything else, and a value that is not sound, is evaluated.
  const EXPRNODE *e = nv.p_expr;
  const VALUE *given = e != nullptr && (e->i_kind == EXPR_VALUE || e->i_kind == EXPR_PARAM)
                           ? static_cast<const VALUE *>(e->p_left)
                           : nullptr;
  if (given != nullptr && (given->i_null != 0 || given->i_type != VAL_TEXT || given->u.p_text != nullptr)) {
    v = *given;
  } else if (const int rc = eval_expr(nv.p_expr, &v); rc != 0) {
    return rc;
  }
  char *text = nullptr;
  if (v.i_null != 0) {
    text = g_empty;
  } else {
    switch (cd->c_type) {
      case COL_CHAR: {
        if (v.i_type != VAL_TEXT) return DBI_E_INV_TYPE;
        if (v.u.p_text == nullptr)
          return zyn::exec::fail(kModule, __LINE__, "p_value->p_text != NULL", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
        const size_t len = std::strlen(v.u.p_text);
        if (len > static_cast<size_t>(cd->i_width < 0 ? 0 : cd->i_width)) {
          const char *shown = lpsecret_name_z(cd->s_colname) != 0 ? LPSECRET_SHOWN : v.u.p_text;
          LPDIAG("ZYNEXE", "b", 1, ">%s< ( %d ) > %d", shown, static_cast<int>(len), cd->i_width);
          return DBI_E_TOO_LONG;
        }
        text = v.u.p_text;
        break;
      }
      case COL_FLOAT:
        if (v.i_type != VAL_FLOAT) return DBI_E_INV_TYPE;
        text = pool_printf("%+0*.10E", static_cast<int>(cd->i_width), static_cast<double>(v.u.f_float));
        break;
      case COL_INTEGER:
      case COL_SMALLINT:
        if (v.i_type == VAL_LONG) {
          // A SMALLINT column holds 16-bit values only: a larger number
          // would not read back.
          if (cd->c_type == COL_SMALLINT && (v.u.l_long < SHRT_MIN || v.u.l_long > SHRT_MAX))
            return DBI_E_INV_TYPE;
          text = zyn::exec::pool_number(cd->i_width, static_cast<long>(v.u.l_long));
        } else if (v.i_type == VAL_SHORT) {
          text = zyn::exec::pool_number(cd->i_width, v.u.s_short);
        } else {
          return DBI_E_INV_TYPE;
        }
        break;
      default:
        return zyn::exec::fail(kModule, __LINE__, "known column type", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
    }
    if (text == nullptr)
      return zyn::exec::fail(kModule, __LINE__, "POOL_ALLOC(EXPR, len) != NULL", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
  }
  row[cd->i_col] = text;
  return 0;
}

int put_new_vals(TABDESC *td, const std::vector<NEWVAL> &newvals, char **row, int init) {
  if (td == nullptr || row == nullptr) return RC_INTERNAL_ERROR;
  start_row(td, row, init);
  for (const NEWVAL &nv : newvals) {
    const int rc = put_new_val(td, nv, row);
    if (rc != 0) return rc;
  }
  return 0;
}

int open_for_change(const TABDESC *td, ISAMDB **db) {
  const int rc = open_table(&td->ts, db);
  if (rc == 0 && isam_is_shared(*db) == 1) {
    LPDIAG("ZYNEXE", "b", 1, "table '%s' is held shared by an open scan: no change", isam_dfname(*db));
    return DBI_E_TABLOCKED;
  }
  return rc;
}

int stmt_end(const TABDESC *td, ISAMDB *db, int rc) {
  if (Eflg_transact != 0) {
    if (td != nullptr && db != nullptr) {
      const int er = enter_transaction(td, db, rc);
      if (rc == 0) rc = er;
    }
    if (rc != 0) Eflg_trans_err = 1;
    return rc;
  }
  if (db == nullptr) return rc;
  // Outside a transaction the statement's changes are committed here: by
  // the release, or at once when an open scan keeps the table open.
  if (!scan_holds(db)) {
    const int rr = release_table(db, 0x11);
    if (rc == 0) rc = rr;
  } else if (isam_commit(&db, 1) != OK) {
    const int cr = fail(kModule, __LINE__, "isam_commit (p_db) == OK", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
    if (rc == 0) rc = cr;
  }
  return rc;
}

void release_parts(LPST *cols, LPST *vals, EXPRNODE *where) {
  if (cols != nullptr) (void)lpstds(cols);
  if (vals != nullptr) {
    LPSTELEM *cursor = nullptr;
    void *data = nullptr;
    while (lpst_next(vals, &cursor, &data, nullptr) == 0) {
      if (data != nullptr && free_expr_tree(static_cast<EXPRNODE *>(data), 0) != 0)
        (void)fail(kModule, __LINE__, "free_expr_tree(p_expr, FALSE) EQ RC_OK", "RC_INTERNAL_ERROR",
                   RC_INTERNAL_ERROR);
    }
    (void)lpstds(vals);
  }
  if (where != nullptr && free_expr_tree(where, 1) != 0)
    (void)fail(kModule, __LINE__, "free_expr_tree(p_where, TRUE) EQ RC_OK", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
}

const char *col_text(const COLDESC *cd, size_t *width) {
  if (cd == nullptr || cd->c_type != COL_CHAR || g_row == nullptr || cd->i_col < 0 || cd->i_col >= g_row_n ||
      g_row[cd->i_col] == nullptr)
    return nullptr;
  *width = cd->i_width > 0 ? static_cast<size_t>(cd->i_width) : 0;
  return g_row[cd->i_col];
}

}  // namespace zyn::exec

extern "C" {

void stmt_pool_reset(void) {
  if (Ep_pool_STMT != nullptr) lppool_reset(Ep_pool_STMT);
}

void exec_set_current_row(char **row, int n) {
  g_row = row;
  g_row_n = row != nullptr ? n : 0;
}

int get_col_val(const COLDESC *cd, VALUE *out) {
  if (cd == nullptr || out == nullptr) return RC_INTERNAL_ERROR;
  out->i_type = cd->c_type;
  out->i_null = 0;
  out->u.l_long = 0;
  if (g_row == nullptr || cd->i_col < 0 || cd->i_col >= g_row_n || g_row[cd->i_col] == nullptr)
    return zyn::exec::fail(kModule, __LINE__, "p_row[p_cd->i_col] != NULL", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
  const char *text = g_row[cd->i_col];
  if (cd->c_type == COL_CHAR) {
    const size_t width = cd->i_width > 0 ? static_cast<size_t>(cd->i_width) : 0;
    out->u.p_text = zyn::exec::expr_strndup(text, width);
    if (out->u.p_text == nullptr)
      return zyn::exec::fail(kModule, __LINE__, "POOL_ALLOC(EXPR, len) != NULL", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
    return 0;
  }
  if (cd->c_type != COL_FLOAT && cd->c_type != COL_INTEGER && cd->c_type != COL_SMALLINT)
    return zyn::exec::fail(kModule, __LINE__, "known column type", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
  if (*text == '\0') {
    out->i_null = 1;
    return 0;
  }
  char *end = nullptr;
  errno = 0;
  if (cd->c_type == COL_FLOAT) {
    const float f = std::strtof(text, &end);
    if (end == text) return zyn::exec::fail(kModule, __LINE__, "sscanf (p, \"%e\") == 1", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
    out->u.f_float = f;
    return 0;
  }
  long x = 0;
  bool read = zyn::exec::stored_number(text, &x);
  if (!read) {
    x = std::strtol(text, &end, 10);
    read = end != text;
  }
  const long lo = cd->c_type == COL_INTEGER ? INT32_MIN : SHRT_MIN;
  const long hi = cd->c_type == COL_INTEGER ? INT32_MAX : SHRT_MAX;
  if (!read || errno == ERANGE || x < lo || x > hi)
    return zyn::exec::fail(kModule, __LINE__, "sscanf (p, \"%ld\") == 1", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
  if (cd->c_type == COL_INTEGER) {
    out->u.l_long = static_cast<int32_t>(x);
  } else {
    out->u.s_short = static_cast<int16_t>(x);
  }
  return 0;
}

int put_col_vals(TABDESC *td, LPST *newvals, char **row, int init) {
  if (td == nullptr || row == nullptr) return RC_INTERNAL_ERROR;
  zyn::exec::start_row(td, row, init);
  LPSTELEM *cursor = nullptr;
  void *data = nullptr;
  long size = 0;
  while (newvals != nullptr && lpst_next(newvals, &cursor, &data, &size) == 0) {
    if (data == nullptr || size != static_cast<long>(sizeof(NEWVAL)))
      return zyn::exec::fail(kModule, __LINE__, "sizeof (NEWVAL)", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
    const int rc = zyn::exec::put_new_val(td, *static_cast<const NEWVAL *>(data), row);
    if (rc != 0) return rc;
  }
  return 0;
}

int prepare_new_expr_list(TABDESC *td, LPST *cols, LPST *vals, LPST **out) {
  if (out == nullptr) return RC_INTERNAL_ERROR;
  *out = nullptr;
  if (td == nullptr) {
    LPDIAG("ZYNEXE", "b", 1, "isa prep p_td is NULL!");
    return zyn::exec::fail(kModule, __LINE__, "p_td != NULL", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
  }
  LPST *list = nullptr;
  if (lpstcs(&list) != 0)
    return zyn::exec::fail(kModule, __LINE__, "lpstcs (&p_list) == 0", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
  std::vector<NEWVAL> newvals;
  const int rc = zyn::exec::prepare_new_vals(td, cols, vals, newvals);
  if (rc != 0) {
    (void)lpstds(list);
    return rc;
  }
  for (const NEWVAL &nv : newvals) {
    if (lpstqu(list, &nv, sizeof nv) != 0) {
      (void)lpstds(list);
      return zyn::exec::fail(kModule, __LINE__, "lpstqu (p_list, &pair) == 0", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
    }
  }
  *out = list;
  return 0;
}

int exec_delete(int16_t keep, TABDESC *td, EXPRNODE *where) {
  const PartsGuard parts(keep, nullptr, nullptr, where);
  if (Eflg_trans_err != 0) return DBI_E_TRANSERR;
  if (td == nullptr)
    return zyn::exec::stmt_end(nullptr, nullptr,
                          zyn::exec::fail(kModule, __LINE__, "p_td != NULL", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR));
  ISAMDB *db = nullptr;
  long count = 0;
  int rc = zyn::exec::open_for_change(td, &db);
  if (rc == 0) rc = delete_rows(td, db, where, count);
  rc = zyn::exec::stmt_end(td, db, rc);
  if (rc == 0 && count == 0) rc = DBI_W_END_FETCH;
  return rc;
}

int exec_insert(int16_t keep, TABDESC *td, LPST *cols, LPST *vals) {
  const PartsGuard parts(keep, cols, vals, nullptr);
  if (Eflg_trans_err != 0) return DBI_E_TRANSERR;
  if (td == nullptr) {
    LPDIAG("ZYNEXE", "b", 1, "exec_ins p_td is NULL!");
    return zyn::exec::stmt_end(nullptr, nullptr,
                          zyn::exec::fail(kModule, __LINE__, "p_td != NULL", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR));
  }
  zyn::exec::expr_reset();
  if (values_read_columns(vals))
    return zyn::exec::stmt_end(td, nullptr,
                          zyn::exec::fail(kModule, __LINE__, "no column in the values of an INSERT", "DBI_E_EXECERR",
                                     DBI_E_EXECERR));
  Reused<NEWVAL> newvals;
  newvals->reserve(static_cast<size_t>(td->i_col_num > 0 ? td->i_col_num : 0));
  int rc = zyn::exec::prepare_new_vals(td, cols, vals, *newvals);
  if (rc != 0) return zyn::exec::stmt_end(td, nullptr, rc);
  ISAMDB *db = nullptr;
  rc = zyn::exec::open_for_change(td, &db);
  if (rc == 0) rc = insert_row(td, db, *newvals);
  return zyn::exec::stmt_end(td, db, rc);
}

}  // extern "C"
