// Access paths: which runs of an index's entries can hold the rows that a
// WHERE tree matches, and a cursor walk that stays inside them.
//
// Design: the conditions joined by AND at the top of the tree that compare a
// key field with a literal or parameter (=, >=, >, <=, <, and LIKE with a
// leading text) bound that field; the key fields are taken in key order, each
// fixed by equality adding its key text to a prefix, until the first one
// bounded by a range, which ends the plan.  The result is a list of key-text
// runs (KeySeg): from lo (every key that begins with lo or sorts after it) up
// to the keys whose first |hi| bytes do not sort after hi.  The runs always
// hold every row the tree can match, so a walk through them visits the same
// rows in the same order as a walk of the whole index, only fewer.
//
// The index compares keys as its B-tree does (cb_defcmp: letters without
// regard to case), while the conditions compare texts byte by byte and
// numbers as numbers, so each bound is widened to what the index can find:
//   - a CHAR range: all texts between lo and hi share their common prefix p,
//     and the next byte lies between the two texts' bytes there; the run is
//     p followed by the lowest to the highest folded form of those bytes;
//   - an INTEGER or SMALLINT range: the stored texts ("%+0*ld") sort "+"
//     before "-" and negative numbers by their magnitude, so the range splits
//     at 0 into two runs; a sort index keeps the ISAM layer's number order
//     (signed, or unsigned for time columns, whose conditions compare
//     unsigned seconds); FLOAT columns and float values bound nothing.
// Skipping rows is only sound when no row could have made the evaluation
// fail: a tree made only of comparisons and LIKE between columns, literals
// and parameters of fitting types (where_safe).  Any other tree keeps the
// one plan the statements always had: equality on every key field.
//
// Invariants: runs are ascending and disjoint in the index's order; a plan
// never excludes a row that the tree matches; a walk never leaves an index
// standing inside the plan when it reports the end.
//
// Uses: the ISAM layer (isam_seek, isam_getpos, isam_key_text), the B-tree's
// key comparison, the catalogue's time columns.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/db/btree.h"
#include "core/db/exec.h"
#include "core/db/exec_int.h"

namespace {

using zyn::exec::KeyPlan;
using zyn::exec::KeySeg;

constexpr size_t kMaxSegs = 64;
constexpr int kMaxDepth = 1000;

// A literal, parameter, or minus of one, as evaluation would give it; false
// when evaluating it could fail.
bool constant(const EXPRNODE *n, VALUE &out, int depth = 0) {
  if (n == nullptr || depth > kMaxDepth) return false;
  if (n->i_kind == EXPR_VALUE || n->i_kind == EXPR_PARAM) {
    if (n->p_left == nullptr) return false;
    out = *static_cast<const VALUE *>(n->p_left);
    return !(out.i_null == 0 && out.i_type == VAL_TEXT && out.u.p_text == nullptr);
  }
  if (n->i_kind != EXPR_NEG) return false;
  VALUE v{};
  if (!constant(static_cast<const EXPRNODE *>(n->p_left), v, depth + 1)) return false;
  if (v.i_type != VAL_LONG && v.i_type != VAL_SHORT && v.i_type != VAL_FLOAT) return false;
  out = v;
  if (v.i_null != 0) return true;
  if (v.i_type == VAL_FLOAT) {
    out.u.f_float = -v.u.f_float;
  } else if (v.i_type == VAL_LONG) {
    if (v.u.l_long == INT32_MIN) return false;
    out.u.l_long = -v.u.l_long;
  } else {
    if (v.u.s_short == SHRT_MIN) return false;
    out.u.s_short = static_cast<int16_t>(-v.u.s_short);
  }
  return true;
}

const COLDESC *column_of(const EXPRNODE *n) {
  if (n == nullptr || n->i_kind != EXPR_COLUMN || n->p_left == nullptr) return nullptr;
  return static_cast<const COLREF *>(n->p_left)->p_cd;
}

// What a comparison operand is before any row is read.
enum class Kind { kText, kNumber, kNull, kUnsafe };

Kind operand_kind(const EXPRNODE *n) {
  if (n == nullptr) return Kind::kUnsafe;
  if (n->i_kind == EXPR_NULL) return Kind::kNull;
  if (n->i_kind == EXPR_COLUMN) {
    const COLDESC *cd = column_of(n);
    if (cd == nullptr) return Kind::kUnsafe;
    if (cd->c_type == COL_CHAR) return Kind::kText;
    if (cd->c_type == COL_INTEGER || cd->c_type == COL_SMALLINT || cd->c_type == COL_FLOAT) return Kind::kNumber;
    return Kind::kUnsafe;
  }
  VALUE v{};
  if (!constant(n, v)) return Kind::kUnsafe;
  if (v.i_null != 0) return Kind::kNull;
  if (v.i_type == VAL_TEXT) return Kind::kText;
  if (v.i_type == VAL_LONG || v.i_type == VAL_SHORT || v.i_type == VAL_FLOAT) return Kind::kNumber;
  return Kind::kUnsafe;
}

// LIKE checks both types before it looks at NULL.
bool text_typed(const EXPRNODE *n) {
  if (const COLDESC *cd = column_of(n)) return cd->c_type == COL_CHAR;
  VALUE v{};
  return constant(n, v) && v.i_type == VAL_TEXT;
}

bool safe(const EXPRNODE *n, int depth) {
  if (n == nullptr) return true;
  if (depth > kMaxDepth) return false;
  const auto *l = static_cast<const EXPRNODE *>(n->p_left);
  const auto *r = static_cast<const EXPRNODE *>(n->p_right);
  switch (n->i_kind) {
    case EXPR_AND:
    case EXPR_OR:
      return l != nullptr && r != nullptr && safe(l, depth + 1) && safe(r, depth + 1);
    case EXPR_NOT:
      return l != nullptr && safe(l, depth + 1);
    case EXPR_LIKE:
      return text_typed(l) && text_typed(r);
    case EXPR_EQ:
    case EXPR_NE:
    case EXPR_GE:
    case EXPR_GT:
    case EXPR_LE:
    case EXPR_LT: {
      const Kind a = operand_kind(l);
      const Kind b = operand_kind(r);
      if (a == Kind::kUnsafe || b == Kind::kUnsafe) return false;
      return a == Kind::kNull || b == Kind::kNull || a == b;
    }
    default:
      return false;
  }
}

// One condition on a column: column op value (the column on the left).
struct Term {
  const COLDESC *cd;
  int op;  // EXPR_EQ, EXPR_GE, EXPR_GT, EXPR_LE, EXPR_LT, or EXPR_LIKE (value: the leading text)
  VALUE v;
  std::string like;
};

int flipped(int op) {
  switch (op) {
    case EXPR_GE: return EXPR_LE;
    case EXPR_GT: return EXPR_LT;
    case EXPR_LE: return EXPR_GE;
    case EXPR_LT: return EXPR_GT;
    default: return op;
  }
}

void collect(const EXPRNODE *n, bool equal_only, std::vector<Term> &terms, int depth) {
  if (n == nullptr || depth > 64) return;
  const auto *l = static_cast<const EXPRNODE *>(n->p_left);
  const auto *r = static_cast<const EXPRNODE *>(n->p_right);
  if (n->i_kind == EXPR_AND) {
    collect(l, equal_only, terms, depth + 1);
    collect(r, equal_only, terms, depth + 1);
    return;
  }
  if (n->i_kind == EXPR_LIKE) {
    VALUE p{};
    const COLDESC *cd = column_of(l);
    if (equal_only || cd == nullptr || !constant(r, p) || p.i_null != 0 || p.i_type != VAL_TEXT) return;
    const std::string pattern = p.u.p_text;
    const std::string lead = pattern.substr(0, pattern.find_first_of("*?"));
    if (!lead.empty()) terms.push_back({cd, EXPR_LIKE, p, lead});
    return;
  }
  if (n->i_kind != EXPR_EQ && (equal_only || (n->i_kind != EXPR_GE && n->i_kind != EXPR_GT &&
                                               n->i_kind != EXPR_LE && n->i_kind != EXPR_LT)))
    return;
  VALUE v{};
  if (const COLDESC *cd = column_of(l); cd != nullptr && constant(r, v)) {
    terms.push_back({cd, n->i_kind, v, {}});
  } else if (const COLDESC *cd2 = column_of(r); cd2 != nullptr && constant(l, v)) {
    terms.push_back({cd2, flipped(n->i_kind), v, {}});
  }
}

// The runs one key field may take: texts of that field alone (exact: one
// value, whose key text ends with its NUL).
struct FieldSeg {
  std::string lo, hi;
  bool exact = false;
};
enum class Bound { kNone, kEmpty, kSegs };

unsigned char fold(unsigned char c) { return static_cast<unsigned char>(std::tolower(c)); }

// Lowest and highest folded form of the bytes from a to b.
void fold_span(unsigned a, unsigned b, std::string &lo, std::string &hi) {
  unsigned char mn = 0xFF, mx = 0;
  for (unsigned c = a; c <= b; ++c) {
    const unsigned char f = fold(static_cast<unsigned char>(c));
    mn = std::min(mn, f);
    mx = std::max(mx, f);
  }
  lo.push_back(static_cast<char>(mn));
  hi.push_back(static_cast<char>(mx));
}

Bound char_field(const std::vector<Term> &terms, int col, bool equal_only, std::vector<FieldSeg> &out) {
  const char *eq = nullptr;
  const char *lo = nullptr;
  const char *hi = nullptr;
  const std::string *lead = nullptr;
  for (const auto &t : terms) {
    if (t.cd->i_col != col) continue;
    if (t.op == EXPR_LIKE) {
      if (lead == nullptr) lead = &t.like;
      continue;
    }
    if (t.v.i_null != 0 || t.v.i_type != VAL_TEXT) continue;
    const char *s = t.v.u.p_text;
    if (t.op == EXPR_EQ) {
      if (eq == nullptr) {
        eq = s;
      } else if (std::strcmp(eq, s) != 0 && !equal_only) {
        return Bound::kEmpty;
      }
    } else if (t.op == EXPR_GE || t.op == EXPR_GT) {
      if (lo == nullptr || std::strcmp(s, lo) > 0) lo = s;
    } else if (hi == nullptr || std::strcmp(s, hi) < 0) {
      hi = s;
    }
  }
  if (eq != nullptr) {
    out.push_back({eq, eq, true});
    return Bound::kSegs;
  }
  if (equal_only) return Bound::kNone;
  if (lo != nullptr && hi != nullptr && std::strcmp(lo, hi) > 0) return Bound::kEmpty;
  FieldSeg seg;
  if (lo != nullptr || hi != nullptr) {
    // Every text in the range begins with the bounds' common prefix; the
    // byte after it lies between theirs (from 1: no text holds a NUL).
    const std::string a = lo != nullptr ? lo : "";
    const std::string b = hi != nullptr ? hi : "";
    size_t p = 0;
    if (lo != nullptr && hi != nullptr) {
      while (p < a.size() && p < b.size() && a[p] == b[p]) ++p;
    }
    for (size_t i = 0; i < p; ++i) seg.lo.push_back(static_cast<char>(fold(static_cast<unsigned char>(a[i]))));
    seg.hi = seg.lo;
    if (hi != nullptr && p == b.size()) {  // hi is the prefix, so lo is hi: the text itself
      out.push_back({b, b, true});
      return Bound::kSegs;
    }
    const unsigned from = p < a.size() ? static_cast<unsigned char>(a[p]) : 1;
    const unsigned to = hi != nullptr ? static_cast<unsigned char>(b[p]) : 0xFF;
    if (p < a.size() || hi != nullptr) {
      std::string l1, h1;
      fold_span(from, to, l1, h1);
      if (p < a.size()) seg.lo += l1;
      if (hi != nullptr) seg.hi += h1;
    }
  } else if (lead != nullptr) {
    seg.lo = *lead;
    seg.hi = *lead;
  } else {
    return Bound::kNone;
  }
  out.push_back(std::move(seg));
  return Bound::kSegs;
}

// The stored text of a number column and its key text in an index of this order.
std::string number_key(const COLDESC *cd, char order, int64_t stored) {
  char text[40];
  // (Texts wider than the buffer are cut as the formatted print cuts them.)
  const bool fits = cd->i_width >= 0 && cd->i_width <= 38;
  const char *made = fits ? zyn::exec::pool_number(static_cast<int>(cd->i_width), static_cast<long>(stored)) : nullptr;
  if (made != nullptr) {
    std::memcpy(text, made, std::strlen(made) + 1);
  } else {
    std::snprintf(text, sizeof text, "%+0*lld", static_cast<int>(cd->i_width), static_cast<long long>(stored));
  }
  char buf[ISAM_KEY_TEXT_SIZE];
  return isam_key_text(order, text, buf);
}

Bound number_field(const std::vector<Term> &terms, const COLDESC *cd, char order, bool equal_only,
                   std::vector<FieldSeg> &out) {
  if (order == ISAM_ORDER_FLOAT || (order != 0 && order != ISAM_ORDER_SIGNED && order != ISAM_ORDER_UNSIGNED))
    return Bound::kNone;
  // Conditions on a time column compare unsigned seconds (both sides).
  const bool time = cat_time_column(cd) != 0;
  const int64_t dom_lo = time ? 0 : (cd->c_type == COL_SMALLINT ? SHRT_MIN : INT32_MIN);
  const int64_t dom_hi = time ? int64_t{UINT32_MAX} : (cd->c_type == COL_SMALLINT ? SHRT_MAX : INT32_MAX);
  int64_t lo = dom_lo, hi = dom_hi;
  bool any = false;
  bool have_eq = false;
  for (const auto &t : terms) {
    if (t.cd->i_col != cd->i_col || t.op == EXPR_LIKE || t.v.i_null != 0) continue;
    if (t.v.i_type != VAL_LONG && t.v.i_type != VAL_SHORT) continue;
    const int64_t x = t.v.i_type == VAL_LONG ? t.v.u.l_long : t.v.u.s_short;
    const int64_t v = time ? int64_t{static_cast<uint32_t>(static_cast<int32_t>(x))} : x;
    if (equal_only && have_eq) continue;  // the first equality, as always
    any = true;
    switch (t.op) {
      case EXPR_EQ:
        have_eq = true;
        lo = std::max(lo, v);
        hi = std::min(hi, v);
        break;
      case EXPR_GE: lo = std::max(lo, v); break;
      case EXPR_GT: lo = std::max(lo, v + 1); break;
      case EXPR_LE: hi = std::min(hi, v); break;
      default: hi = std::min(hi, v - 1); break;
    }
  }
  if (!any) return Bound::kNone;
  if (lo > hi) return equal_only ? Bound::kNone : Bound::kEmpty;
  // Stored values (the signed 32 bits) in pieces that do not cross 0.
  std::vector<std::pair<int64_t, int64_t>> pieces;
  auto add_signed = [&](int64_t a, int64_t b) {
    if (a < 0) pieces.emplace_back(a, std::min<int64_t>(b, -1));
    if (b >= 0) pieces.emplace_back(std::max<int64_t>(a, 0), b);
  };
  if (time) {
    if (lo <= INT32_MAX) add_signed(lo, std::min<int64_t>(hi, INT32_MAX));
    if (hi > INT32_MAX) add_signed(std::max<int64_t>(lo, int64_t{INT32_MAX} + 1) - (int64_t{1} << 32),
                                   hi - (int64_t{1} << 32));
  } else {
    add_signed(lo, hi);
  }
  for (const auto &[a, b] : pieces) {
    std::string ka = number_key(cd, order, a);
    std::string kb = a == b ? ka : number_key(cd, order, b);
    if (zyn::exec::key_cmp(ka, kb) > 0) std::swap(ka, kb);
    out.push_back({ka, kb, a == b});
  }
  return Bound::kSegs;
}

}  // namespace

namespace zyn::exec {

bool where_safe(const EXPRNODE *where) { return safe(where, 0); }

bool index_key(ISAMDB *db, ISAMINDEX *idx, IndexKey &key) {
  key = IndexKey{};
  if (!index_fields(db, idx, key.fields)) return false;
  const char *const *specs = igetidxfldspecs(db, idx);
  for (size_t i = 0; i < key.fields.size(); ++i) {
    if (specs == nullptr || specs[i] == nullptr) return false;
    char o = specs[i][0] == ISAM_ORDER_PREFIX ? specs[i][1] : 0;
    if (o >= 'a' && o <= 'z') o = static_cast<char>(o - 'a' + 'A');
    key.orders.push_back(o);
  }
  return true;
}

KeyPlan plan_keys(const TABDESC *td, const IndexKey &key, const EXPRNODE *where) {
  KeyPlan plan;
  if (td == nullptr || where == nullptr || key.fields.empty()) return plan;
  const bool equal_only = !where_safe(where);
  std::vector<Term> terms;
  collect(where, equal_only, terms, 0);
  if (terms.empty()) return plan;
  std::vector<std::string> prefixes(1);
  std::vector<KeySeg> segs;
  bool ended = false;
  for (size_t k = 0; k < key.fields.size() && !ended; ++k) {
    const int f = key.fields[k];
    if (f < 0 || f >= td->i_col_num || td->pp_cols[f] == nullptr) break;
    const COLDESC *cd = td->pp_cols[f];
    const char order = k < key.orders.size() ? key.orders[k] : 0;
    std::vector<FieldSeg> fs;
    Bound b = Bound::kNone;
    if (cd->c_type == COL_CHAR) {
      if (order == 0) b = char_field(terms, f, equal_only, fs);
    } else if (cd->c_type == COL_INTEGER || cd->c_type == COL_SMALLINT) {
      b = number_field(terms, cd, order, equal_only, fs);
    }
    if (b == Bound::kEmpty) {
      plan.bounded = true;
      return plan;
    }
    const bool exact = b == Bound::kSegs && std::all_of(fs.begin(), fs.end(), [](const FieldSeg &s) { return s.exact; });
    if (b == Bound::kNone || prefixes.size() * fs.size() > kMaxSegs || (equal_only && !exact)) break;
    std::vector<std::string> next;
    for (const auto &p : prefixes) {
      for (const auto &s : fs) {
        if (exact) {
          next.push_back(p + s.lo + std::string(1, '\0'));
        } else {
          segs.push_back({p + s.lo, p + s.hi});
        }
      }
    }
    if (exact) {
      prefixes = std::move(next);
    } else {
      ended = true;
    }
  }
  if (!ended) {
    // Every key field fixed (or the plan stops at an unbounded field): the
    // runs are the prefixes.  Without equality on every key field a tree
    // that could fail keeps the whole index.
    if (prefixes.size() == 1 && prefixes[0].empty()) return plan;
    bool whole = true;
    for (const auto &p : prefixes) whole = whole && std::count(p.begin(), p.end(), '\0') ==
                                                        static_cast<long>(key.fields.size());
    if (equal_only && !whole) return plan;
    for (const auto &p : prefixes) segs.push_back({p, p});
  }
  std::sort(segs.begin(), segs.end(), [](const KeySeg &a, const KeySeg &b) { return key_cmp(a.lo, b.lo) < 0; });
  plan.bounded = true;
  plan.segs = std::move(segs);
  return plan;
}

namespace {

// The key text of the entry idx stands on (its key after the number byte):
// OK, BOI, EOI or I_ERROR.
int entry_key(ISAMDB *db, ISAMINDEX *idx, std::string &key) {
  static std::vector<char> buf;
  const int blk = cbblksize();
  const size_t size = static_cast<size_t>(blk > 8192 ? blk : 8192);
  if (buf.size() < size) buf.assign(size, '\0');
  int len = 0;
  int32_t off = 0;
  const int r = isam_getpos(db, idx, buf.data(), static_cast<int>(buf.size()), &len, &off);
  if (r != OK) return r;
  key.assign(buf.data() + 1, len > 0 ? static_cast<size_t>(len - 1) : 0);
  return OK;
}

// The key's first |hi| bytes sort after hi: the key lies past the run.
bool past(const std::string &key, const std::string &hi) {
  const size_t n = std::min(key.size(), hi.size());
  return cb_defcmp(key.data(), static_cast<int>(n), hi.data(), static_cast<int>(hi.size())) > 0;
}
bool before(const std::string &key, const std::string &lo) {
  return cb_defcmp(key.data(), static_cast<int>(key.size()), lo.data(), static_cast<int>(lo.size())) < 0;
}

}  // namespace

int plan_settle(ISAMDB *db, ISAMINDEX *idx, const KeyPlan &plan, bool forward) {
  if (!plan.bounded) return OK;
  const int end = forward ? EOI : BOI;
  std::string key;
  for (;;) {
    int r = entry_key(db, idx, key);
    if (r == I_ERROR) return I_ERROR;
    if (r == end) return end;
    if (r != OK) {  // standing at the other end: come back into the index
      r = forward ? ifindfirst(db, idx) : ifindprev(db, idx);
      if (r == I_ERROR) return I_ERROR;
      if (r != OK) return end;
      continue;
    }
    if (forward) {
      size_t i = 0;
      while (i < plan.segs.size() && past(key, plan.segs[i].hi)) ++i;
      if (i == plan.segs.size()) return EOI;
      if (!before(key, plan.segs[i].lo)) return OK;
      const KeySeg &s = plan.segs[i];
      if (isam_seek(db, idx, s.lo.data(), static_cast<int>(s.lo.size()), 0) == I_ERROR) return I_ERROR;
    } else {
      size_t i = plan.segs.size();
      while (i > 0 && before(key, plan.segs[i - 1].lo)) --i;
      if (i == 0) return BOI;
      const KeySeg &s = plan.segs[i - 1];
      if (!past(key, s.hi)) return OK;
      if (isam_seek(db, idx, s.hi.data(), static_cast<int>(s.hi.size()), 1) == I_ERROR) return I_ERROR;
      if (ifindprev(db, idx) == I_ERROR) return I_ERROR;
    }
  }
}

int plan_start(ISAMDB *db, ISAMINDEX *idx, const KeyPlan &plan, bool forward) {
  int r = 0;
  if (!plan.bounded) {
    r = forward ? ifindfirst(db, idx) : ifindlast(db, idx);
    return r == I_ERROR ? I_ERROR : OK;
  }
  if (plan.segs.empty()) return forward ? EOI : BOI;
  if (forward) {
    const KeySeg &s = plan.segs.front();
    r = isam_seek(db, idx, s.lo.data(), static_cast<int>(s.lo.size()), 0);
  } else {
    const KeySeg &s = plan.segs.back();
    r = isam_seek(db, idx, s.hi.data(), static_cast<int>(s.hi.size()), 1);
    if (r != I_ERROR) r = ifindprev(db, idx);
  }
  if (r == I_ERROR) return I_ERROR;
  return plan_settle(db, idx, plan, forward);
}

int plan_step(ISAMDB *db, ISAMINDEX *idx, const KeyPlan &plan, bool forward) {
  const int r = forward ? ifindnext(db, idx) : ifindprev(db, idx);
  if (r != OK) return r;
  return plan_settle(db, idx, plan, forward);
}

bool choose_index(const TABDESC *td, ISAMDB *db, const EXPRNODE *where, ISAMINDEX *&idx, KeyPlan &plan,
                  const KeyPlan *pk_plan) {
  idx = nullptr;
  plan = KeyPlan{};
  ISAMINDEX *pk = ihandle(db, "PRIMARY");
  IndexKey key;
  if (pk == nullptr) return false;
  if (pk_plan != nullptr) {
    plan = *pk_plan;
  } else {
    if (!index_key(db, pk, key)) return false;
    plan = plan_keys(td, key, where);
  }
  idx = pk;
  if (plan.bounded || where == nullptr || !where_safe(where)) return true;
  // An index whose first key field no condition at the top names cannot be
  // bounded: its plan is not made.
  std::vector<Term> terms;
  collect(where, false, terms, 0);
  std::vector<std::string> names;
  for (const char *const *n = igetidxnames(db); n != nullptr && *n != nullptr; ++n) names.emplace_back(*n);
  for (const auto &name : names) {
    if (name == "PRIMARY" || name == ISAM_PHYSICAL_INDEX) continue;
    ISAMINDEX *other = ihandle(db, name.c_str());
    if (other == nullptr || !index_key(db, other, key) || key.fields.empty()) continue;
    const int f = key.fields[0];
    const COLDESC *first = f >= 0 && f < td->i_col_num ? td->pp_cols[f] : nullptr;
    if (std::none_of(terms.begin(), terms.end(), [&](const Term &t) {
          return t.cd->i_col == f || (first != nullptr && t.cd->i_col == first->i_col);
        }))
      continue;
    KeyPlan p = plan_keys(td, key, where);
    if (!p.bounded) continue;
    idx = other;
    plan = std::move(p);
    return true;
  }
  return true;
}

}  // namespace zyn::exec
