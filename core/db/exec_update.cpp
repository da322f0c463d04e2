// UPDATE: every matching row of a table changes once.
//
// Design: the walk over the PRIMARY index first collects the matching rows
// (copies of their texts), then computes each row's new values, and only then
// changes the table.  Changing rows while walking the index would meet a row
// again whose new key sorts behind the walk's position; collecting first
// visits each row exactly once.
//
// A row's key may change.  When the statement as a whole leaves no two rows
// with one PRIMARY key (so UPDATE T SET K = K + 1 succeeds on consecutive
// keys), every matching row is replaced: in index order each old row is
// deleted and its new row added, except that a new row whose key is still
// held by a later matching row waits until that row is gone.  Otherwise rows
// are replaced one by one in index order up to the first whose new key is
// taken: that row stays as it was, the statement ends with 256274, and the
// rows before it stay updated.  A value that cannot be computed (wrong type,
// text too long, division by zero) ends the statement with its code after the
// rows before it are updated.
//
// A row whose PRIMARY key stays the same is rewritten in its place instead
// (irewrec_at, at the record where the walk found it, checked to hold the
// row's texts still): only the indexes whose keys change are touched.
//
// Invariants: a row is found again by its key and its exact texts before it
// is deleted or rewritten; a deleted row is always either re-added or
// replaced.
//
// Uses: exec.cpp's rows, keys and statement end, the ISAM layer.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/db/exec.h"
#include "core/db/exec_int.h"

namespace {

constexpr const char *kModule = "exec_update";

// A row's texts back to back, each with its NUL (a null text as the empty
// one), and the pointers to them with a null one behind: one buffer per row
// instead of a string per column, copied in one piece where the texts lie
// back to back already (as a record read from the file does).  The buffers
// are kept for the next row; moving a Texts keeps its pointers valid.
class Texts {
 public:
  void assign(char *const *row, int n) {
    const auto count = static_cast<size_t>(n);
    len_.resize(count);
    size_t total = 0;
    bool together = true;
    for (size_t i = 0; i < count; ++i) {
      const char *v = row[i] != nullptr ? row[i] : "";
      len_[i] = std::strlen(v) + 1;
      together = together && row[i] != nullptr && (i == 0 || row[i] == row[i - 1] + len_[i - 1]);
      total += len_[i];
    }
    if (bytes_.size() < total) bytes_.resize(total);
    if (together && count > 0) {
      std::memcpy(bytes_.data(), row[0], total);
    } else {
      size_t at = 0;
      for (size_t i = 0; i < count; ++i) {
        std::memcpy(bytes_.data() + at, row[i] != nullptr ? row[i] : "", len_[i]);
        at += len_[i];
      }
    }
    ptrs_.resize(count + 1);
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
      ptrs_[i] = bytes_.data() + at;
      at += len_[i];
    }
    ptrs_[count] = nullptr;
  }
  size_t size() const { return len_.size(); }
  const char *operator[](size_t i) const { return ptrs_[i]; }
  char *text(size_t i) { return ptrs_[i]; }
  // The texts, null-terminated.
  const char *const *pointers() const { return ptrs_.data(); }

 private:
  std::vector<char> bytes_;
  std::vector<size_t> len_;
  std::vector<char *> ptrs_;
};

struct Match {
  Texts old_row;
  Texts new_row;
  std::string old_key;
  std::string new_key;
  int32_t offset = 0;  // the old row's record, 0 when not known
};

std::vector<const char *> key_pointers(const Texts &t, const std::vector<int> &fields) {
  std::vector<const char *> p;
  for (int f : fields) p.push_back(t[static_cast<size_t>(f)]);
  p.push_back(nullptr);
  return p;
}

// The row's texts into t (a null text as the empty one), reusing t's
// buffer.
void copy_row(char *const *row, int n, Texts &t) { t.assign(row, n); }

bool same_row(char *const *row, int n, const Texts &t) {
  if (t.size() != static_cast<size_t>(n)) return false;
  for (int i = 0; i < n; ++i)
    if (std::strcmp(t[static_cast<size_t>(i)], row[i] != nullptr ? row[i] : "") != 0) return false;
  return true;
}

// The buffers of an UPDATE, kept for the next one: the copies of the rows
// and keys reuse their memory, so that an UPDATE of a row by its key
// allocates nothing once the process has made one.  An UPDATE started while
// one runs (none is known) gets buffers of its own.
struct Buffers {
  std::vector<Match> matches;  // the first `used` are the statement's
  size_t used = 0;
  std::vector<int> fields;
  std::vector<char *> row, old_ptrs, new_ptrs;
  bool busy = false;
};

class Lease {
 public:
  Lease() : b_(kept().busy ? own_ : kept()) {
    b_.busy = true;
    b_.used = 0;
  }
  ~Lease() {
    // The rows of a large UPDATE are not kept: only as many as a few
    // updates by key need.
    constexpr size_t kKeep = 64;
    if (b_.matches.size() > kKeep) b_.matches.resize(kKeep);
    b_.busy = false;
  }
  Lease(const Lease &) = delete;
  Lease &operator=(const Lease &) = delete;
  Buffers &get() { return b_; }

 private:
  static Buffers &kept() {
    static Buffers *b = new Buffers();  // never freed: used until the process ends
    return *b;
  }
  Buffers own_;
  Buffers &b_;
};

class Updater {
 public:
  Updater(TABDESC *td, ISAMDB *db, const std::vector<NEWVAL> &newvals, Buffers &b)
      : td_(td), db_(db), newvals_(newvals), b_(b), fields_(b.fields) {}

  int run(EXPRNODE *where) {
    idx_ = ihandle(db_, "PRIMARY");
    if (idx_ == nullptr)
      return zyn::exec::fail(kModule, __LINE__, "(p_idx = ihandle (p_db, \"PRIMARY\")) != NULL", "RC_INTERNAL_ERROR",
                        RC_INTERNAL_ERROR);
    if (!zyn::exec::layout_ok(td_, db_) || !zyn::exec::index_fields(db_, idx_, fields_))
      return zyn::exec::fail(kModule, __LINE__, "table files match the descriptor", "RC_INTERNAL_ERROR",
                        RC_INTERNAL_ERROR);
    n_ = td_->i_col_num;
    int rc = collect(where);
    if (rc != 0) return rc;
    size_t computed = 0;
    const int eval_rc = compute(computed);
    if (eval_rc == 0 && keys_unchanged()) return rewrite_all();
    if (eval_rc == 0) {
      bool whole = false;
      rc = whole_statement_fits(whole);
      if (rc != 0) return rc;
      if (whole) return replace_all();
    }
    rc = replace_in_order(computed);
    return rc != 0 ? rc : eval_rc;
  }

  long count() const { return count_; }

 private:
  // Walks the index through the runs the WHERE tree bounds and copies every
  // matching row, in PRIMARY order: rows found through a sort index are put
  // into that order afterwards (PRIMARY keys are unique).
  int collect(EXPRNODE *where) {
    ISAMINDEX *walk = nullptr;
    zyn::exec::KeyPlan plan;
    if (!zyn::exec::choose_index(td_, db_, where, walk, plan))
      return zyn::exec::fail(kModule, __LINE__, "(p_idx = ihandle (p_db, \"PRIMARY\")) != NULL", "RC_INTERNAL_ERROR",
                        RC_INTERNAL_ERROR);
    int at = zyn::exec::plan_start(db_, walk, plan, true);
    const bool single = walk == idx_ && zyn::exec::one_key(plan, fields_.size());
    std::vector<char *> &row = b_.row;
    for (;; at = zyn::exec::plan_step(db_, walk, plan, true)) {
      if (at == I_ERROR)
        return zyn::exec::fail(kModule, __LINE__, "ifindnext (p_db, p_idx) != I_ERROR", "RC_INTERNAL_ERROR",
                          RC_INTERNAL_ERROR);
      if (at != OK) break;
      const int r = zyn::exec::get_row(db_, walk, td_->i_row_size, row);
      if (r == EOI || r == BOI) break;
      if (r != OK)
        return zyn::exec::fail(kModule, __LINE__, "get_row (p_db, p_idx, row) == OK", "RC_INTERNAL_ERROR",
                          RC_INTERNAL_ERROR);
      int match = 0;
      const int rc = zyn::exec::test_row(row, where, &match);
      if (rc != 0) return rc;
      if (match != 0) {
        if (b_.used == b_.matches.size()) b_.matches.emplace_back();
        Match &m = b_.matches[b_.used++];
        copy_row(row.data(), n_, m.old_row);
        key_of(m.old_row, m.old_key);
        int len = 0;
        if (isam_getpos(db_, walk, nullptr, 0, &len, &m.offset) != OK) m.offset = 0;
      }
      if (single) break;  // no other row holds the key
    }
    if (walk != idx_)
      std::stable_sort(begin(), end(),
                       [](const Match &a, const Match &b) { return zyn::exec::key_cmp(a.old_key, b.old_key) < 0; });
    return 0;
  }

  std::vector<Match>::iterator begin() { return b_.matches.begin(); }
  std::vector<Match>::iterator end() { return b_.matches.begin() + static_cast<std::ptrdiff_t>(b_.used); }
  std::vector<Match>::const_iterator begin() const { return b_.matches.begin(); }
  std::vector<Match>::const_iterator end() const {
    return b_.matches.begin() + static_cast<std::ptrdiff_t>(b_.used);
  }

  // New values of the matching rows, in order, up to the first failure.
  int compute(size_t &computed) {
    std::vector<char *> &old_ptrs = b_.old_ptrs;
    std::vector<char *> &new_ptrs = b_.new_ptrs;
    for (auto m = begin(); m != end(); ++m) {
      old_ptrs.assign(static_cast<size_t>(n_) + 1, nullptr);
      for (int i = 0; i < n_; ++i) old_ptrs[static_cast<size_t>(i)] = m->old_row.text(static_cast<size_t>(i));
      new_ptrs = old_ptrs;
      zyn::exec::expr_reset();
      const zyn::exec::CurrentRow current(old_ptrs.data(), n_);
      const int rc = zyn::exec::put_new_vals(td_, newvals_, new_ptrs.data(), 0);
      if (rc != 0) return rc;
      copy_row(new_ptrs.data(), n_, m->new_row);
      key_of(m->new_row, m->new_key);
      ++computed;
    }
    return 0;
  }

  // Whether replacing every matching row leaves each key once: new keys are
  // distinct, and each is either the old key of a matching row or no key of
  // the table yet.
  int whole_statement_fits(bool &fits) {
    fits = false;
    std::set<std::string, zyn::exec::KeyLess> old_keys;
    std::set<std::string, zyn::exec::KeyLess> new_keys;
    for (auto m = begin(); m != end(); ++m) old_keys.insert(m->old_key);
    for (auto it = begin(); it != end(); ++it) {
      const Match &m = *it;
      if (!new_keys.insert(m.new_key).second) return 0;
      if (old_keys.count(m.new_key) != 0) continue;
      const std::vector<const char *> key = key_pointers(m.new_row, fields_);
      const int r = ifindkey(db_, idx_, key.data());
      if (r == I_ERROR)
        return zyn::exec::fail(kModule, __LINE__, "ifindkey (p_db, p_idx, key) != I_ERROR", "RC_INTERNAL_ERROR",
                          RC_INTERNAL_ERROR);
      if (r == FOUND) return 0;
    }
    fits = true;
    return 0;
  }

  // No matching row's PRIMARY key changes (an update of other columns):
  // the new keys are the old ones, distinct, so the whole statement fits
  // and every row is rewritten where it is, in index order, without the
  // key sets of the general case.
  bool keys_unchanged() const {
    return std::all_of(begin(), end(), [](const Match &m) { return m.new_key == m.old_key; });
  }
  int rewrite_all() {
    for (auto m = begin(); m != end(); ++m) {
      const int rc = rewrite_row(*m);
      if (rc != 0) return rc;
      ++count_;
    }
    return 0;
  }

  int replace_all() {
    std::multiset<std::string, zyn::exec::KeyLess> pending_old;
    for (auto m = begin(); m != end(); ++m) pending_old.insert(m->old_key);
    std::vector<const Match *> waiting;
    for (auto it = begin(); it != end(); ++it) {
      const Match &m = *it;
      if (m.new_key == m.old_key) {
        const int rc = rewrite_row(m);
        if (rc != 0) return rc;
        pending_old.erase(pending_old.find(m.old_key));
        ++count_;
        continue;
      }
      int rc = delete_row(m.old_row, m.old_key);
      if (rc != 0) return rc;
      pending_old.erase(pending_old.find(m.old_key));
      if (pending_old.count(m.new_key) != 0) {
        waiting.push_back(&m);
        continue;
      }
      rc = add_row(m.new_row);
      if (rc != 0) return rc;
      ++count_;
    }
    for (const Match *m : waiting) {
      const int rc = add_row(m->new_row);
      if (rc != 0) return rc;
      ++count_;
    }
    return 0;
  }

  int replace_in_order(size_t limit) {
    for (size_t i = 0; i < limit; ++i) {
      const Match &m = b_.matches[i];
      if (m.new_key == m.old_key) {
        const int rc = rewrite_row(m);
        if (rc != 0) return rc;
        ++count_;
        continue;
      }
      int rc = delete_row(m.old_row, m.old_key);
      if (rc != 0) return rc;
      const std::vector<const char *> key = key_pointers(m.new_row, fields_);
      const int r = ifindkey(db_, idx_, key.data());
      if (r == I_ERROR) {
        (void)add_row(m.old_row);
        return zyn::exec::fail(kModule, __LINE__, "ifindkey (p_db, p_idx, key) != I_ERROR", "RC_INTERNAL_ERROR",
                          RC_INTERNAL_ERROR);
      }
      if (r == FOUND) {
        rc = add_row(m.old_row);
        return rc != 0 ? rc : DBI_E_NO_DUP;
      }
      rc = add_row(m.new_row);
      if (rc != 0) return rc;
      ++count_;
    }
    return 0;
  }

  // Finds the row with exactly these texts among the entries of its key and
  // puts idx_ on it: 0, or the statement's code.
  int find_row(const Texts &row, const std::string &key) {
    const std::vector<const char *> kp = key_pointers(row, fields_);
    int r = ifindkey(db_, idx_, kp.data());
    if (r == I_ERROR)
      return zyn::exec::fail(kModule, __LINE__, "ifindkey (p_db, p_idx, key) != I_ERROR", "RC_INTERNAL_ERROR",
                        RC_INTERNAL_ERROR);
    std::vector<char *> &cur = b_.row;
    while (r != I_ERROR) {
      r = zyn::exec::get_row(db_, idx_, td_->i_row_size, cur);
      if (r != OK || zyn::exec::key_cmp(zyn::exec::row_key(cur.data(), fields_), key) != 0) break;
      if (same_row(cur.data(), n_, row)) return 0;
      r = ifindnext(db_, idx_);
    }
    return zyn::exec::fail(kModule, __LINE__, "ifindkey (p_db, p_idx, old key) EQ FOUND", "RC_INTERNAL_ERROR",
                      RC_INTERNAL_ERROR);
  }

  int delete_row(const Texts &row, const std::string &key) {
    const int rc = find_row(row, key);
    if (rc != 0) return rc;
    if (idelrec(db_, idx_) == I_ERROR)
      return zyn::exec::fail(kModule, __LINE__, "idelrec (p_db, p_idx) != I_ERROR", "RC_INTERNAL_ERROR",
                        RC_INTERNAL_ERROR);
    return 0;
  }

  // A row whose PRIMARY key stays is rewritten where it is: the indexes whose
  // keys do not change are not touched.
  int rewrite_row(const Match &m) {
    const char *const *p = m.new_row.pointers();
    if (m.offset != 0) {
      // Where the walk found it, unless the row there is another now.
      const char *const *old = m.old_row.pointers();
      const int r = irewrec_at(db_, m.offset, old, p);
      if (r == OK) return 0;
      if (r != NOTFOUND)
        return zyn::exec::fail(kModule, __LINE__, "irewrec_at (p_db, offset, row) == OK", "RC_INTERNAL_ERROR",
                          RC_INTERNAL_ERROR);
    }
    const int rc = find_row(m.old_row, m.old_key);
    if (rc != 0) return rc;
    if (irewrec(db_, idx_, p) != OK)
      return zyn::exec::fail(kModule, __LINE__, "irewrec (p_db, p_idx, row) == OK", "RC_INTERNAL_ERROR",
                        RC_INTERNAL_ERROR);
    return 0;
  }

  int add_row(const Texts &row) {
    if (iaddrec(db_, nullptr, row.pointers()) != OK)
      return zyn::exec::fail(kModule, __LINE__, "iaddrec (p_db, NULL, row) == OK", "RC_INTERNAL_ERROR",
                        RC_INTERNAL_ERROR);
    return 0;
  }

  void key_of(const Texts &row, std::string &key) const {
    key.clear();
    for (int f : fields_) {
      const char *t = row[static_cast<size_t>(f)];
      key.append(t, std::strlen(t) + 1);
    }
  }

  TABDESC *td_;
  ISAMDB *db_;
  const std::vector<NEWVAL> &newvals_;
  Buffers &b_;
  ISAMINDEX *idx_ = nullptr;
  std::vector<int> &fields_;
  int n_ = 0;
  long count_ = 0;
};

}  // namespace

extern "C" int exec_update(int16_t keep, TABDESC *td, LPST *cols, LPST *vals, EXPRNODE *where) {
  struct Release {
    int16_t keep;
    LPST *cols;
    LPST *vals;
    EXPRNODE *where;
    ~Release() {
      if (keep == 0) zyn::exec::release_parts(cols, vals, where);
    }
  } release{keep, cols, vals, where};
  if (Eflg_trans_err != 0) return DBI_E_TRANSERR;
  if (td == nullptr)
    return zyn::exec::stmt_end(nullptr, nullptr,
                          zyn::exec::fail(kModule, __LINE__, "p_td != NULL", "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR));
  std::vector<NEWVAL> newvals;
  int rc = zyn::exec::prepare_new_vals(td, cols, vals, newvals);
  if (rc != 0) return zyn::exec::stmt_end(td, nullptr, rc);
  ISAMDB *db = nullptr;
  long count = 0;
  rc = zyn::exec::open_for_change(td, &db);
  if (rc == 0) {
    Lease buffers;
    Updater up(td, db, newvals, buffers.get());
    rc = up.run(where);
    count = up.count();
  }
  rc = zyn::exec::stmt_end(td, db, rc);
  if (rc == 0 && count == 0) rc = DBI_W_END_FETCH;
  return rc;
}
