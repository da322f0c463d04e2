// Evaluation of expression trees on the current row, and their release.
//
// Design: eval_expr gives a typed VALUE for a value expression (column,
// parameter, literal, NULL, unary minus, the four arithmetic operators);
// eval_bool gives true or false for a condition (AND, OR, NOT, LIKE, the six
// comparisons).  A NULL operand makes every comparison false and every
// arithmetic result NULL.  Arithmetic widens to float when a float takes
// part, else to a 32-bit integer when one takes part; integer division
// truncates toward zero.  A comparison with a time column on either side
// (cat_time_column) compares unsigned seconds: times are stored as the
// signed 32-bit integer of their bits, and a date after January 2038 must
// still come after every earlier one (a parameter or literal given as the
// same 32 bits is read the same way).  A result that does not fit its type, and a division
// by zero, is an internal error (99), never undefined behaviour.  Trees
// deeper than kMaxDepth are refused (99) rather than risking the stack.
//
// Invariants: evaluation never changes a tree; texts it makes come from the
// expression pool; operand failures are passed up unchanged at every level.
//
// Uses: exec.cpp (get_col_val, the expression pool), the wildcard match of
// core/base/hexdump, the severe-error report.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/base/hexdump.h"
#include "core/db/exec.h"
#include "core/db/exec_int.h"

namespace {

constexpr const char *kModule = "exec_eval";
constexpr int kMaxDepth = 1000;

bool numeric(int16_t type) { return type == VAL_FLOAT || type == VAL_LONG || type == VAL_SHORT; }

int internal(int line, const char *cond) {
  return zyn::exec::fail(kModule, line, cond, "RC_INTERNAL_ERROR", RC_INTERNAL_ERROR);
}

double as_double(const VALUE &v) {
  switch (v.i_type) {
    case VAL_FLOAT:
      return v.u.f_float;
    case VAL_LONG:
      return v.u.l_long;
    default:
      return v.u.s_short;
  }
}

int64_t as_int(const VALUE &v) { return v.i_type == VAL_LONG ? v.u.l_long : v.u.s_short; }

int expr(const EXPRNODE *node, VALUE *out, int depth);

int negate(const EXPRNODE *node, VALUE *out, int depth) {
  VALUE v{};
  const int rc = expr(static_cast<const EXPRNODE *>(node->p_left), &v, depth + 1);
  if (rc != 0) return rc;
  if (!numeric(v.i_type)) return DBI_E_INV_TYPE;
  *out = v;
  if (v.i_null != 0) return 0;
  if (v.i_type == VAL_FLOAT) {
    out->u.f_float = -v.u.f_float;
  } else if (v.i_type == VAL_LONG) {
    if (v.u.l_long == INT32_MIN) return internal(__LINE__, "-(value) fits its type");
    out->u.l_long = -v.u.l_long;
  } else {
    if (v.u.s_short == SHRT_MIN) return internal(__LINE__, "-(value) fits its type");
    out->u.s_short = static_cast<int16_t>(-v.u.s_short);
  }
  return 0;
}

// *x = a op b for the arithmetic kinds (anything else divides; an integer
// quotient goes toward zero); false, with *x untouched, for a zero divisor.
template <typename T>
bool apply(int kind, T a, T b, T *x) {
  switch (kind) {
    case EXPR_ADD: *x = a + b; return true;
    case EXPR_SUB: *x = a - b; return true;
    case EXPR_MUL: *x = a * b; return true;
    default:
      if (b == 0) return false;
      *x = a / b;
      return true;
  }
}

int arith(const EXPRNODE *node, VALUE *out, int depth) {
  VALUE l{};
  VALUE r{};
  int rc = expr(static_cast<const EXPRNODE *>(node->p_left), &l, depth + 1);
  if (rc != 0) return rc;
  rc = expr(static_cast<const EXPRNODE *>(node->p_right), &r, depth + 1);
  if (rc != 0) return rc;
  if (!numeric(l.i_type) || !numeric(r.i_type)) return DBI_E_INV_TYPE;
  *out = VALUE{};
  if (l.i_null != 0 || r.i_null != 0) {
    out->i_null = 1;
    out->i_type = l.i_type;
    return 0;
  }
  if (l.i_type == VAL_FLOAT || r.i_type == VAL_FLOAT) {
    const float a = static_cast<float>(as_double(l));
    const float b = static_cast<float>(as_double(r));
    float x = 0;
    if (!apply(node->i_kind, a, b, &x)) return internal(__LINE__, "divisor != 0");
    out->i_type = VAL_FLOAT;
    out->u.f_float = x;
    return 0;
  }
  const int64_t a = as_int(l);
  const int64_t b = as_int(r);
  int64_t x = 0;
  if (!apply(node->i_kind, a, b, &x)) return internal(__LINE__, "divisor != 0");
  if (l.i_type == VAL_LONG || r.i_type == VAL_LONG) {
    if (x < INT32_MIN || x > INT32_MAX) return internal(__LINE__, "result fits a 32-bit integer");
    out->i_type = VAL_LONG;
    out->u.l_long = static_cast<int32_t>(x);
  } else {
    if (x < SHRT_MIN || x > SHRT_MAX) return internal(__LINE__, "result fits a 16-bit integer");
    out->i_type = VAL_SHORT;
    out->u.s_short = static_cast<int16_t>(x);
  }
  return 0;
}

int expr(const EXPRNODE *node, VALUE *out, int depth) {
  if (node == nullptr || out == nullptr) return internal(__LINE__, "p_expr != NULL");
  if (depth > kMaxDepth) return internal(__LINE__, "expression depth <= 1000");
  switch (node->i_kind) {
    case EXPR_NULL:
      *out = VALUE{};
      out->i_null = 1;
      return 0;
    case EXPR_COLUMN: {
      const auto *ref = static_cast<const COLREF *>(node->p_left);
      if (ref == nullptr || ref->p_cd == nullptr) return internal(__LINE__, "p_colref->p_cd != NULL");
      return get_col_val(ref->p_cd, out);
    }
    case EXPR_PARAM:
    case EXPR_VALUE: {
      const auto *v = static_cast<const VALUE *>(node->p_left);
      if (v == nullptr) return internal(__LINE__, "p_value != NULL");
      *out = *v;
      if (out->i_null == 0 && out->i_type == VAL_TEXT && out->u.p_text == nullptr)
        return internal(__LINE__, "p_value->p_text != NULL");
      return 0;
    }
    case EXPR_NEG:
      return negate(node, out, depth);
    case EXPR_ADD:
    case EXPR_SUB:
    case EXPR_MUL:
    case EXPR_DIV:
      return arith(node, out, depth);
    default:
      return internal(__LINE__, "known node kind");
  }
}

// Whether an operand is a time column (cat_time_column): its 32 bits are
// unsigned seconds.
bool time_operand(const EXPRNODE *n) {
  if (n == nullptr || n->i_kind != EXPR_COLUMN || n->p_left == nullptr) return false;
  return cat_time_column(static_cast<const COLREF *>(n->p_left)->p_cd) != 0;
}

// An integer as the unsigned seconds of its 32 bits.
int64_t as_seconds(const VALUE &v) { return static_cast<uint32_t>(static_cast<int32_t>(as_int(v))); }

// The result of comparison kind for the sign c of left - right.
int decide(uint16_t kind, int c) {
  switch (kind) {
    case EXPR_EQ: return c == 0;
    case EXPR_NE: return c != 0;
    case EXPR_GE: return c >= 0;
    case EXPR_GT: return c > 0;
    case EXPR_LE: return c <= 0;
    default: return c < 0;
  }
}

// A text operand without a copy: a CHAR column where the row holds it (at
// most *width bytes), a text literal or parameter (no limit); null for any
// other operand, which is evaluated as usual.
const char *text_in_place(const EXPRNODE *n, size_t *width) {
  if (n == nullptr) return nullptr;
  if (n->i_kind == EXPR_COLUMN) {
    const auto *ref = static_cast<const COLREF *>(n->p_left);
    return ref != nullptr ? zyn::exec::col_text(ref->p_cd, width) : nullptr;
  }
  if (n->i_kind == EXPR_VALUE || n->i_kind == EXPR_PARAM) {
    const auto *v = static_cast<const VALUE *>(n->p_left);
    if (v == nullptr || v->i_null != 0 || v->i_type != VAL_TEXT || v->u.p_text == nullptr) return nullptr;
    *width = SIZE_MAX;
    return v->u.p_text;
  }
  return nullptr;
}

// strcmp of the two texts, each ended by its NUL or its width.
int bounded_cmp(const char *a, size_t wa, const char *b, size_t wb) {
  for (size_t i = 0;; ++i) {
    const unsigned char x = i < wa ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < wb ? static_cast<unsigned char>(b[i]) : 0;
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

int compare(const EXPRNODE *node, int *result, int depth) {
  VALUE l{};
  VALUE r{};
  const auto *ln = static_cast<const EXPRNODE *>(node->p_left);
  const auto *rn = static_cast<const EXPRNODE *>(node->p_right);
  size_t lw = 0, rw = 0;
  const char *lt = text_in_place(ln, &lw);
  const char *rt = lt != nullptr ? text_in_place(rn, &rw) : nullptr;
  if (lt != nullptr && rt != nullptr) {
    // Two texts (a CHAR column never reads as null): compared where they
    // stand, as the copies evaluation would make compare.
    const int c = bounded_cmp(lt, lw, rt, rw);
    *result = decide(node->i_kind, c);
    return 0;
  }
  int rc = expr(ln, &l, depth + 1);
  if (rc != 0) return rc;
  rc = expr(rn, &r, depth + 1);
  if (rc != 0) return rc;
  *result = 0;
  if (l.i_null != 0 || r.i_null != 0) return 0;
  // A time column makes both sides times: unsigned seconds, so that a date
  // after January 2038 comes after every earlier one.
  const bool times = time_operand(ln) || time_operand(rn);
  auto integer = [times](const VALUE &v) { return times ? as_seconds(v) : as_int(v); };
  auto real = [times](const VALUE &v) {
    return times && v.i_type != VAL_FLOAT ? static_cast<double>(as_seconds(v)) : as_double(v);
  };
  int c = 0;  // sign of left - right
  if (l.i_type == VAL_TEXT && r.i_type == VAL_TEXT) {
    c = std::strcmp(l.u.p_text, r.u.p_text);
  } else if ((l.i_type == VAL_LONG || l.i_type == VAL_SHORT) && (r.i_type == VAL_LONG || r.i_type == VAL_SHORT)) {
    const int64_t a = integer(l);
    const int64_t b = integer(r);
    c = a < b ? -1 : (a > b ? 1 : 0);
  } else if (numeric(l.i_type) && numeric(r.i_type)) {
    const float d = static_cast<float>(real(l)) - static_cast<float>(real(r));
    c = d < 0 ? -1 : (d > 0 ? 1 : 0);
    if (std::isnan(d)) {  // no order: only "not equal" holds
      *result = node->i_kind == EXPR_NE ? 1 : 0;
      return 0;
    }
  } else {
    return DBI_E_INV_TYPE;
  }
  *result = decide(node->i_kind, c);
  return 0;
}

int cond(const EXPRNODE *node, int *result, int depth) {
  if (node == nullptr) {
    *result = 1;
    return 0;
  }
  if (depth > kMaxDepth) return internal(__LINE__, "condition depth <= 1000");
  const auto *left = static_cast<const EXPRNODE *>(node->p_left);
  const auto *right = static_cast<const EXPRNODE *>(node->p_right);
  switch (node->i_kind) {
    case EXPR_AND:
    case EXPR_OR: {
      if (left == nullptr || right == nullptr) return internal(__LINE__, "both operands present");
      int rc = cond(left, result, depth + 1);
      if (rc != 0) return rc;
      if ((node->i_kind == EXPR_AND) == (*result == 0)) return 0;  // decided by the left side
      return cond(right, result, depth + 1);
    }
    case EXPR_NOT: {
      if (left == nullptr) return internal(__LINE__, "operand present");
      const int rc = cond(left, result, depth + 1);
      if (rc != 0) return rc;
      *result = *result == 0;
      return 0;
    }
    case EXPR_LIKE: {
      VALUE t{};
      VALUE p{};
      int rc = expr(left, &t, depth + 1);
      if (rc != 0) return rc;
      rc = expr(right, &p, depth + 1);
      if (rc != 0) return rc;
      if (t.i_type != VAL_TEXT || p.i_type != VAL_TEXT) return DBI_E_INV_TYPE;
      *result = (t.i_null == 0 && p.i_null == 0) ? lp_wildcard_match(t.u.p_text, p.u.p_text) != 0 : 0;
      return 0;
    }
    case EXPR_EQ:
    case EXPR_NE:
    case EXPR_GE:
    case EXPR_GT:
    case EXPR_LE:
    case EXPR_LT:
      return compare(node, result, depth);
    default:
      return internal(__LINE__, "known condition kind");
  }
}

// The operand nodes of a node kind: 2 (p_left and p_right), 1 (p_left),
// 0 (a leaf: column, literal, parameter, NULL), or -1 for an unknown kind.
int operand_nodes(uint16_t kind) {
  switch (kind) {
    case EXPR_LIKE:
    case EXPR_ADD:
    case EXPR_SUB:
    case EXPR_MUL:
    case EXPR_DIV:
    case EXPR_AND:
    case EXPR_OR:
    case EXPR_EQ:
    case EXPR_NE:
    case EXPR_GE:
    case EXPR_GT:
    case EXPR_LE:
    case EXPR_LT:
      return 2;
    case EXPR_NEG:
    case EXPR_NOT:
      return 1;
    case EXPR_COLUMN:
    case EXPR_VALUE:
    case EXPR_PARAM:
    case EXPR_NULL:
      return 0;
    default:
      return -1;
  }
}

int release(EXPRNODE *node, int free_node, int depth) {
  if (node == nullptr) return 0;
  if (depth > kMaxDepth) return RC_INTERNAL_ERROR;
  int rc = 0;
  const int operands = operand_nodes(node->i_kind);
  if (operands >= 1 && release(static_cast<EXPRNODE *>(node->p_left), 1, depth + 1) != 0) rc = RC_INTERNAL_ERROR;
  if (operands == 2 && release(static_cast<EXPRNODE *>(node->p_right), 1, depth + 1) != 0) rc = RC_INTERNAL_ERROR;
  switch (node->i_kind) {
    case EXPR_COLUMN:
      std::free(node->p_left);
      break;
    case EXPR_VALUE: {
      auto *v = static_cast<VALUE *>(node->p_left);
      if (v != nullptr && v->i_type == VAL_TEXT) std::free(v->u.p_text);
      std::free(v);
      break;
    }
    default:
      if (operands < 0) return RC_INTERNAL_ERROR;  // an unknown node is left alone
      break;
  }
  node->p_left = nullptr;
  node->p_right = nullptr;
  if (free_node != 0) std::free(node);
  return rc;
}

// Whether a comparison operand is a literal or parameter (its VALUE).
const VALUE *constant_operand(const EXPRNODE *n) {
  if (n == nullptr || (n->i_kind != EXPR_PARAM && n->i_kind != EXPR_VALUE)) return nullptr;
  return static_cast<const VALUE *>(n->p_left);
}

// The column of a comparison operand, or null.
const COLDESC *column_operand(const EXPRNODE *n) {
  if (n == nullptr || n->i_kind != EXPR_COLUMN || n->p_left == nullptr) return nullptr;
  return static_cast<const COLREF *>(n->p_left)->p_cd;
}

// Deeper parts of a tree are left to the walk (which also refuses trees
// deeper than kMaxDepth).
constexpr int kMaxFlatDepth = 64;

}  // namespace

namespace zyn::exec {

RowTest::RowTest(const EXPRNODE *where) {
  if (where != nullptr) {
    (void)add(where, 0);
    note_columns(where, 0);
  } else {
    nodes_.push_back(Node{});
  }
}

int RowTest::add(const EXPRNODE *node, int depth) {
  Node n;
  n.tree = node;
  n.depth = depth;
  n.op = Op::kTree;
  const auto *left = static_cast<const EXPRNODE *>(node->p_left);
  const auto *right = static_cast<const EXPRNODE *>(node->p_right);
  const size_t at = nodes_.size();
  nodes_.push_back(n);
  if (depth >= kMaxFlatDepth) return static_cast<int>(at);
  switch (node->i_kind) {
    case EXPR_AND:
    case EXPR_OR: {
      if (left == nullptr || right == nullptr) break;
      std::vector<int> ops;
      chain(left, node->i_kind, depth + 1, ops);
      chain(right, node->i_kind, depth + 1, ops);
      n.op = node->i_kind == EXPR_AND ? Op::kAll : Op::kAny;
      n.a = static_cast<int>(kids_.size());
      n.b = static_cast<int>(ops.size());
      kids_.insert(kids_.end(), ops.begin(), ops.end());
      break;
    }
    case EXPR_NOT:
      if (left == nullptr) break;
      n.op = Op::kNot;
      n.a = add(left, depth + 1);
      break;
    default: {
      if (node->i_kind < EXPR_EQ || node->i_kind > EXPR_LT) break;  // no comparison
      const COLDESC *cd = column_operand(left);
      const VALUE *v = constant_operand(right);
      if (cd == nullptr || v == nullptr) {
        cd = column_operand(right);
        v = constant_operand(left);
        n.swapped = true;
      }
      if (cd == nullptr || v == nullptr || cd->i_col < 0) break;
      n.kind = node->i_kind;
      n.cd = cd;
      n.col = cd->i_col;
      n.value = v;
      if (cd->c_type == COL_INTEGER || cd->c_type == COL_SMALLINT) {
        n.op = Op::kNumber;
        n.times = cat_time_column(cd) != 0;
      } else if (cd->c_type == COL_CHAR) {
        n.op = Op::kText;
        n.width = cd->i_width > 0 ? static_cast<size_t>(cd->i_width) : 0;
      }
      break;
    }
  }
  nodes_[at] = n;
  return static_cast<int>(at);
}

// The operands of a chain of kind (AND or OR) in the order the walk
// evaluates them: a node of the same kind with both operands gives its own.
void RowTest::chain(const EXPRNODE *node, uint16_t kind, int depth, std::vector<int> &out) {
  if (node->i_kind == kind && depth < kMaxFlatDepth && node->p_left != nullptr && node->p_right != nullptr) {
    chain(static_cast<const EXPRNODE *>(node->p_left), kind, depth + 1, out);
    chain(static_cast<const EXPRNODE *>(node->p_right), kind, depth + 1, out);
    return;
  }
  out.push_back(add(node, depth));
}

void RowTest::note_columns(const EXPRNODE *node, int depth) {
  if (node == nullptr || last_col_ == INT_MAX) return;
  const int operands = operand_nodes(node->i_kind);
  if (depth > kMaxDepth || operands < 0) {  // an unknown node: every column
    last_col_ = INT_MAX;
    return;
  }
  if (node->i_kind == EXPR_COLUMN) {
    const COLDESC *cd = column_operand(node);
    last_col_ = cd == nullptr || cd->i_col < 0 ? INT_MAX : std::max(last_col_, static_cast<int>(cd->i_col));
    return;
  }
  if (operands >= 1) note_columns(static_cast<const EXPRNODE *>(node->p_left), depth + 1);
  if (operands == 2) note_columns(static_cast<const EXPRNODE *>(node->p_right), depth + 1);
}

bool RowTest::leaf(const Node &n, char *const *row, int ncols, int *result, int *rc) {
  const VALUE &k = *n.value;
  const char *t = n.col < ncols ? row[n.col] : nullptr;
  if (n.op == Op::kText) {
    if (t == nullptr || k.i_null != 0 || k.i_type != VAL_TEXT || k.u.p_text == nullptr) return false;
    const int c = n.swapped ? bounded_cmp(k.u.p_text, SIZE_MAX, t, n.width) : bounded_cmp(t, n.width, k.u.p_text, SIZE_MAX);
    *result = decide(n.kind, c);
    *rc = 0;
    return true;
  }
  if (k.i_null != 0 || (k.i_type != VAL_LONG && k.i_type != VAL_SHORT)) return false;
  // The literal cannot fail, so reading the column first keeps the walk's
  // errors.  A stored number is read here; anything else (and every
  // failure) as get_col_val reads it.
  *rc = 0;
  VALUE c{};
  c.i_type = n.cd->c_type;
  bool read = false;
  if (t != nullptr) {
    if (*t == '\0') {
      *result = 0;  // NULL
      return true;
    }
    long x = 0;
    const bool whole = stored_number(t, &x);
    if (whole && c.i_type == VAL_LONG && x >= INT32_MIN && x <= INT32_MAX) {
      c.u.l_long = static_cast<int32_t>(x);
      read = true;
    } else if (whole && c.i_type == VAL_SHORT && x >= SHRT_MIN && x <= SHRT_MAX) {
      c.u.s_short = static_cast<int16_t>(x);
      read = true;
    }
  }
  if (!read) {
    *rc = get_col_val(n.cd, &c);
    if (*rc != 0) return true;
    *result = 0;
    if (c.i_null != 0) return true;
  }
  int64_t x = n.times ? as_seconds(c) : as_int(c);
  int64_t y = n.times ? as_seconds(k) : as_int(k);
  if (n.swapped) std::swap(x, y);
  *result = decide(n.kind, x < y ? -1 : (x > y ? 1 : 0));
  return true;
}

int RowTest::eval(int at, char *const *row, int ncols, int *result) const {
  const Node &n = nodes_[static_cast<size_t>(at)];
  int rc = 0;
  switch (n.op) {
    case Op::kTrue:
      *result = 1;
      return 0;
    case Op::kAll:
    case Op::kAny: {
      const bool all = n.op == Op::kAll;
      for (int i = 0; i < n.b; ++i) {
        const int kid = kids_[static_cast<size_t>(n.a + i)];
        const Node &k = nodes_[static_cast<size_t>(kid)];
        // Comparisons are decided here, without a call per operand.
        if ((k.op != Op::kNumber && k.op != Op::kText) || !leaf(k, row, ncols, result, &rc))
          rc = eval(kid, row, ncols, result);
        if (rc != 0) return rc;
        if (all == (*result == 0)) return 0;  // decided here
      }
      return 0;
    }
    case Op::kNot:
      rc = eval(n.a, row, ncols, result);
      if (rc != 0) return rc;
      *result = *result == 0;
      return 0;
    case Op::kNumber:
    case Op::kText:
      if (leaf(n, row, ncols, result, &rc)) return rc;
      break;
    case Op::kTree:
      break;
  }
  return cond(n.tree, result, n.depth);
}

int RowTest::test(std::vector<char *> &row, int *match) const {
  expr_reset();
  const int ncols = row.empty() ? 0 : static_cast<int>(row.size()) - 1;
  const CurrentRow current(row.data(), ncols);
  *match = 0;
  return eval(0, row.data(), ncols, match);
}

}  // namespace zyn::exec

extern "C" {

int eval_expr(EXPRNODE *node, VALUE *out) { return expr(node, out, 0); }

int eval_bool(EXPRNODE *node, int *result) {
  if (result == nullptr) return RC_INTERNAL_ERROR;
  *result = 0;
  return cond(node, result, 0);
}

int free_expr_tree(EXPRNODE *node, int free_node) { return release(node, free_node, 0); }

}  // extern "C"
