// Tests of the evaluation of expression trees on a current row: NULL rules,
// comparisons, LIKE, arithmetic and its failures, and the release of trees.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/db/exec.h"
#include "core/db/exec_int.h"
#include "core/db/exec_testutil.h"
#include "tests/support/case_name.h"

using namespace zyn::ext;  // rows, columns and literals of the executor tests

namespace {

// A row of four columns (CHAR(5) NAME, INTEGER N, FLOAT F, SMALLINT S) made
// current for each test; N and F may be empty (NULL).
class Eval : public ::testing::Test {
 protected:
  // The texts fill the declared widths: "+0000000007" has 11 characters, the float 25 and "-00002"
  // 6. Tests that need other values call set_row again, and those that need another column type or
  // name call make again.
  void SetUp() override {
    make(0, "NAME", COL_CHAR, 5);
    make(1, "N", COL_INTEGER, 11);
    make(2, "F", COL_FLOAT, 25);
    make(3, "S", COL_SMALLINT, 6);
    set_row("ABC", "+0000000007", "+000000002.5000000000E+00", "-00002");
  }
  // Overwrites slot i in place, so a test can retype a column between trees. Trees hold a pointer
  // to the slot, and one built before such a call sees the new name and type. A name longer than
  // s_colname is cut by snprintf.
  void make(int i, const char *name, uint8_t type, int16_t width) {
    COLDESC &c = cols_[i];
    std::snprintf(c.s_colname, sizeof c.s_colname, "%s", name);
    c.c_type = type;
    c.i_width = width;
    c.i_col = static_cast<int16_t>(i);
  }
  // row_ holds pointers into the strings of texts_, so assigning texts_ invalidates the old ones,
  // and the four pointers must be taken again before the row is made current. An empty text stands
  // for NULL in the three numeric columns, but for an empty string in NAME.
  void set_row(const char *name, const char *n, const char *f, const char *s) {
    texts_ = {name, n, f, s};
    for (size_t i = 0; i < 4; ++i) row_[i] = texts_[i].data();
    // The array ends with a null pointer that is not part of the count given to
    // exec_set_current_row: five slots, four columns.
    row_[4] = nullptr;
    exec_set_current_row(row_, 4);
  }
  // The COLREF is allocated on the heap because it goes with the tree when that is dropped. The
  // COLDESC it points to belongs to the fixture and must outlive the tree.
  EXPRNODE *col(int i) {
    auto *r = static_cast<COLREF *>(std::calloc(1, sizeof(COLREF)));
    r->p_cd = &cols_[i];
    return zyn::ext::node(EXPR_COLUMN, r);
  }
  // Evaluates and frees a condition; -1 stands for an error, whose code goes
  // to *code.
  int cond(EXPRNODE *n, int *code = nullptr) {
    int r = 0;
    const int rc = eval_bool(n, &r);
    // The tree is gone after this call, so each condition is built for a single use. The result is
    // a plain int in r and does not depend on the nodes.
    zyn::ext::drop(n);
    if (code != nullptr) *code = rc;
    return rc == 0 ? r : -1;
  }
  int expr(EXPRNODE *n, VALUE *out) {
    // The caller looks at *out after the tree has been dropped. Tests read p_text of a CHAR column
    // that way, so the text of a column result must not live in the tree's nodes.
    const int rc = eval_expr(n, out);
    zyn::ext::drop(n);
    return rc;
  }

  COLDESC cols_[4]{};
  // Owns the bytes of the current row; row_ below merely points into it.
  std::vector<std::string> texts_;
  char *row_[5]{};
};

// ---- NULL ----------------------------------------------------------------

class NullCompare : public Eval, public ::testing::WithParamInterface<uint16_t> {};

// A NULL makes a comparison false without an error: cond gives 0 here, where an error would give
// -1. That holds for EXPR_NE too, so NULL <> NULL is false just as NULL = NULL is.
TEST_P(NullCompare, IsFalseWithANullOnEitherSide) {
  const uint16_t op = GetParam();
  EXPECT_EQ(cond(bin(op, col(1), lit_null())), 0);
  EXPECT_EQ(cond(bin(op, lit_null(), col(1))), 0);
  EXPECT_EQ(cond(bin(op, lit_null(), lit_null())), 0);
  set_row("ABC", "", "", "");  // NULL numeric columns
  EXPECT_EQ(cond(bin(op, col(1), lit_long(7))), 0);
  EXPECT_EQ(cond(bin(op, lit_float(2.5f), col(2))), 0);
  EXPECT_EQ(cond(bin(op, col(3), col(1))), 0);
  // The parameter's value stays 0 and just i_null marks it as NULL. If the flag were ignored, 7
  // would be compared with 0, and the operators <>, >= and > would give 1.
  VALUE p{};
  p.i_null = 1;
  p.i_type = VAL_LONG;
  EXPECT_EQ(cond(bin(op, lit_long(7), zyn::ext::param(&p))), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryOperator, NullCompare,
                         ::testing::Values(EXPR_EQ, EXPR_NE, EXPR_GE, EXPR_GT, EXPR_LE, EXPR_LT),
                         [](const ::testing::TestParamInfo<uint16_t> &i) {
                           switch (i.param) {
                             case EXPR_EQ: return std::string("Equal");
                             case EXPR_NE: return std::string("NotEqual");
                             case EXPR_GE: return std::string("GreaterOrEqual");
                             case EXPR_GT: return std::string("Greater");
                             case EXPR_LE: return std::string("LessOrEqual");
                             case EXPR_LT: return std::string("Less");
                           }
                           // Reached by an operator added to the values above without a name here;
                           // the number keeps its test name distinct.
                           return "Operator" + std::to_string(i.param);
                         });

// -2 + NULL is NULL, typed as the SMALLINT on the left, although a short plus a long that are both
// present gives VAL_LONG (see TypesWidenToFloatThenTo32Bits). The type of a NULL result is thus
// not the widened one.
TEST_F(Eval, NullInArithmeticGivesNullOfTheLeftType) {
  set_row("ABC", "", "", "-00002");
  VALUE v{};
  ASSERT_EQ(expr(bin(EXPR_ADD, col(3), col(1)), &v), 0);
  EXPECT_EQ(v.i_null, 1);
  EXPECT_EQ(v.i_type, VAL_SHORT);
  ASSERT_EQ(expr(zyn::ext::node(EXPR_NEG, col(2)), &v), 0);
  EXPECT_EQ(v.i_null, 1);
  EXPECT_EQ(v.i_type, VAL_FLOAT);
  // NOT of a false NULL comparison is true.
  EXPECT_EQ(cond(zyn::ext::node(EXPR_NOT, bin(EXPR_EQ, col(1), lit_long(1)))), 1);
}

TEST_F(Eval, CharColumnIsNeverNullAndReadsAtMostItsWidth) {
  set_row("", "", "", "");
  VALUE v{};
  ASSERT_EQ(expr(col(0), &v), 0);
  EXPECT_EQ(v.i_null, 0);
  EXPECT_EQ(v.i_type, VAL_TEXT);
  EXPECT_STREQ(v.u.p_text, "");
  // Seven bytes in a column of width 5: the value ends after "ABCDE" although the text in the row
  // goes on.
  set_row("ABCDEFG", "", "", "");
  ASSERT_EQ(expr(col(0), &v), 0);
  EXPECT_STREQ(v.u.p_text, "ABCDE");
}

// A CHAR column compared with a text compares what evaluation reads of it:
// at most its width, bytes as unsigned.
TEST_F(Eval, CharColumnComparesAsFarAsItsWidth) {
  // The column counts as "ABCDE", but the literal beside it is not cut, so equality with "ABCDEFG"
  // fails. Compared uncut, "ABCDEFG" would be greater than "ABCDEF" and the EXPR_LT case below
  // would give 0.
  set_row("ABCDEFG", "", "", "");
  EXPECT_EQ(cond(bin(EXPR_EQ, col(0), lit_text("ABCDE"))), 1);
  EXPECT_EQ(cond(bin(EXPR_EQ, lit_text("ABCDE"), col(0))), 1);
  EXPECT_EQ(cond(bin(EXPR_EQ, col(0), lit_text("ABCDEFG"))), 0);
  EXPECT_EQ(cond(bin(EXPR_LT, col(0), lit_text("ABCDEF"))), 1);
  EXPECT_EQ(cond(bin(EXPR_GT, col(0), lit_text("ABCD"))), 1);
  EXPECT_EQ(cond(bin(EXPR_EQ, col(0), col(0))), 1);
  set_row("AB", "", "", "");
  EXPECT_EQ(cond(bin(EXPR_LT, col(0), lit_text("ABC"))), 1);
  EXPECT_EQ(cond(bin(EXPR_NE, col(0), lit_text("AB"))), 0);
  // 0xe9 is 233 as an unsigned byte and sorts after 'z' (122). Read as a signed char it would be
  // -23 and sort before it.
  set_row("\xe9", "", "", "");
  EXPECT_EQ(cond(bin(EXPR_GT, col(0), lit_text("z"))), 1) << "bytes compare as unsigned";
  set_row("", "", "", "");
  EXPECT_EQ(cond(bin(EXPR_EQ, col(0), lit_text(""))), 1) << "an empty CHAR is no null";
  EXPECT_EQ(cond(bin(EXPR_EQ, col(0), lit_null())), 0);
}

TEST_F(Eval, AnUnreadableNumberOrAMissingColumnIsAnInternalError) {
  set_row("ABC", "x12", "", "99999");
  VALUE v{};
  EXPECT_EQ(expr(col(1), &v), RC_INTERNAL_ERROR);
  EXPECT_EQ(expr(col(3), &v), RC_INTERNAL_ERROR) << "beyond a 16-bit integer";
  // F is empty, so with all four columns current it would evaluate to NULL and return 0. Declaring
  // two columns puts index 2 outside the row, and that is what must give the error.
  exec_set_current_row(row_, 2);
  EXPECT_EQ(expr(col(2), &v), RC_INTERNAL_ERROR);
}

// ---- comparisons ---------------------------------------------------------

struct CmpCase {
  // The operands are functions, not trees, because cond frees what it evaluates: each of the six
  // operators needs a fresh pair.
  const char *what;
  EXPRNODE *(*left)();
  EXPRNODE *(*right)();
  int eq, ne, ge, gt, le, lt;
};

// The extremes catch an ordering made by subtraction: INT32_MAX - INT32_MIN does not fit 32 bits
// and would wrap to -1. The pair 2.5 and 2 catches a float cut to an integer, which would compare
// as equal. 'a' (97) after 'B' (66) shows that texts are ordered by byte value, not alphabetically
// without regard to case.
TEST_F(Eval, ComparisonsOrderNumbersAndTexts) {
  const CmpCase cases[] = {
      {"7 vs 2", [] { return lit_long(7); }, [] { return lit_long(2); }, 0, 1, 1, 1, 0, 0},
      {"max vs min", [] { return lit_long(INT32_MAX); }, [] { return lit_long(INT32_MIN); }, 0, 1, 1, 1, 0, 0},
      {"min vs max", [] { return lit_long(INT32_MIN); }, [] { return lit_long(INT32_MAX); }, 0, 1, 0, 0, 1, 1},
      {"short vs long", [] { return lit_short(-2); }, [] { return lit_long(-2); }, 1, 0, 1, 0, 1, 0},
      {"float vs int", [] { return lit_float(2.5f); }, [] { return lit_long(2); }, 0, 1, 1, 1, 0, 0},
      {"int vs float equal", [] { return lit_long(3); }, [] { return lit_float(3.0f); }, 1, 0, 1, 0, 1, 0},
      {"texts", [] { return lit_text("AB"); }, [] { return lit_text("ABC"); }, 0, 1, 0, 0, 1, 1},
      {"texts by byte", [] { return lit_text("a"); }, [] { return lit_text("B"); }, 0, 1, 1, 1, 0, 0},
  };
  // The order of the operators must match that of want below, which is the order of the result
  // fields in CmpCase.
  const uint16_t ops[] = {EXPR_EQ, EXPR_NE, EXPR_GE, EXPR_GT, EXPR_LE, EXPR_LT};
  for (const auto &c : cases) {
    const int want[] = {c.eq, c.ne, c.ge, c.gt, c.le, c.lt};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(cond(bin(ops[i], c.left(), c.right())), want[i]) << c.what << " op " << i;
  }
}

// Both ends of the 32-bit range must survive the reading of the column's text. The magnitude
// 2147483648 does not fit a signed 32-bit integer, so the negative end fails if the digits are
// gathered as a positive number and negated afterwards.
TEST_F(Eval, IntegerColumnComparesWithTheExtremes) {
  set_row("ABC", "+2147483647", "", "");
  EXPECT_EQ(cond(bin(EXPR_EQ, col(1), lit_long(INT32_MAX))), 1);
  EXPECT_EQ(cond(bin(EXPR_GT, col(1), lit_long(INT32_MIN))), 1);
  set_row("ABC", "-2147483648", "", "");
  EXPECT_EQ(cond(bin(EXPR_EQ, col(1), lit_long(INT32_MIN))), 1);
  EXPECT_EQ(cond(bin(EXPR_LT, col(1), lit_long(INT32_MAX))), 1);
}

// A time column (INTEGER, named DT... or ...DATE) holds the 32 bits of
// unsigned seconds: a date after January 2038 is stored negative.  Compared
// with a value on either side, it compares as unsigned seconds, so 2040
// comes after 2024 and before 2106; the same texts in another INTEGER column
// still compare as signed numbers.
TEST_F(Eval, TimeColumnsCompareAsUnsignedSeconds) {
  const int32_t y2024 = 1704067200;
  // 2208988800 - 4294967296 = -2085978496: the same 32 bits read as signed, and the text the
  // column holds below.
  const auto y2040 = static_cast<int32_t>(2208988800u);  // -2085978496
  const auto y2041 = static_cast<int32_t>(2240611200u);
  // "dbdate" shows that the case of the name does not matter. RETRY fits neither the DT prefix nor
  // the DATE ending and counts as a time column by its whole name; CNTRETRY in the second loop
  // does not.
  for (const char *name : {"DTSCHEDULE", "DTDONE", "ZYNDATE", "dbdate", "RETRY"}) {
    SCOPED_TRACE(name);
    make(1, name, COL_INTEGER, 11);
    set_row("ABC", "-2085978496", "", "");  // due in 2040
    EXPECT_EQ(cond(bin(EXPR_LE, col(1), lit_long(y2024))), 0) << "not due with the clock in 2024";
    EXPECT_EQ(cond(bin(EXPR_GE, lit_long(y2024), col(1))), 0);
    EXPECT_EQ(cond(bin(EXPR_LE, col(1), lit_long(y2040))), 1);
    EXPECT_EQ(cond(bin(EXPR_LT, col(1), lit_long(y2041))), 1);
    EXPECT_EQ(cond(bin(EXPR_GT, col(1), lit_long(INT32_MAX))), 1) << "after 2038-01-19";
    // -1 has all 32 bits set and stands for 4294967295 seconds, the latest time there is, so
    // 2208988800 comes before it. As signed numbers the order would be the same only by accident
    // of the sign: -2085978496 is below -1 as well.
    EXPECT_EQ(cond(bin(EXPR_LT, col(1), lit_long(-1))), 1) << "before 2106";
    EXPECT_EQ(cond(bin(EXPR_GT, col(1), lit_long(0))), 1);
    EXPECT_EQ(cond(bin(EXPR_EQ, col(1), lit_long(y2040))), 1);
    // The unsigned reading also has to happen before the conversion to float: 2208988800 is above
    // 2.0e9, while -2085978496 would be below it.
    EXPECT_EQ(cond(bin(EXPR_GT, col(1), lit_float(2.0e9f))), 1);
    set_row("ABC", "+1704067200", "", "");  // done in 2024
    // Here the column is positive and the literal is the one stored negative, so the literal must
    // be read as unsigned too. Signed, 1704067200 <= -2085978496 would be false.
    EXPECT_EQ(cond(bin(EXPR_LE, col(1), lit_long(y2040))), 1) << "due with the clock in 2040";
    EXPECT_EQ(cond(bin(EXPR_LT, col(1), lit_long(y2040))), 1) << "older than a 2040 cut-off";
    EXPECT_EQ(cond(bin(EXPR_GT, lit_long(y2040), col(1))), 1);
  }
  // "DT" with nothing after it is no time column. All three names compare signed, so -2085978496
  // is below the 2024 value.
  for (const char *name : {"N", "CNTRETRY", "DT"}) {
    make(1, name, COL_INTEGER, 11);
    set_row("ABC", "-2085978496", "", "");
    EXPECT_EQ(cond(bin(EXPR_LE, col(1), lit_long(y2024))), 1) << name << ": a number column stays signed";
  }
  // The name fits the DT prefix but the type is SMALLINT. As unsigned seconds, -2 would be
  // 4294967294 and not less than 0.
  make(1, "DTN", COL_SMALLINT, 6);
  set_row("ABC", "-00002", "", "");
  EXPECT_EQ(cond(bin(EXPR_LT, col(1), lit_long(0))), 1) << "only INTEGER columns hold times";
}

// F holds 2.5. Cut to 2 it would fail the first comparison, rounded to 3 the second. 2.5 has an
// exact binary form, so the test for equality is reliable.
TEST_F(Eval, FloatColumnComparedWithAnIntegerComparesAsFloats) {
  EXPECT_EQ(cond(bin(EXPR_GT, col(2), lit_long(2))), 1);
  EXPECT_EQ(cond(bin(EXPR_LT, col(2), lit_long(3))), 1);
  EXPECT_EQ(cond(bin(EXPR_EQ, col(2), lit_float(2.5f))), 1);
}

TEST_F(Eval, TextAgainstNumberIsATypeError) {
  int code = 0;
  EXPECT_EQ(cond(bin(EXPR_EQ, col(0), lit_long(1)), &code), -1);
  EXPECT_EQ(code, DBI_E_INV_TYPE);
}

TEST_F(Eval, AndOrStopAtTheDecidingSideButPassEveryError) {
  // The right side would fail: AND with a false left and OR with a true left
  // never evaluate it.
  auto failing = [] { return bin(EXPR_EQ, lit_text("a"), lit_long(1)); };
  // 1 = 2 is false and settles the AND, so the type error on the right does not surface. The OR
  // below is settled the same way by a true left side.
  EXPECT_EQ(cond(bin(EXPR_AND, bin(EXPR_EQ, lit_long(1), lit_long(2)), failing())), 0);
  EXPECT_EQ(cond(bin(EXPR_OR, bin(EXPR_EQ, lit_long(1), lit_long(1)), failing())), 1);
  int code = 0;
  // The error now stands on the left, which is evaluated first, and a true right side does not
  // hide it. In the OR after it the left is false, so the right side has to be evaluated and its
  // error comes through.
  EXPECT_EQ(cond(bin(EXPR_AND, failing(), bin(EXPR_EQ, lit_long(1), lit_long(1))), &code), -1);
  EXPECT_EQ(code, DBI_E_INV_TYPE);
  EXPECT_EQ(cond(bin(EXPR_OR, bin(EXPR_EQ, lit_long(1), lit_long(2)), failing()), &code), -1);
  EXPECT_EQ(code, DBI_E_INV_TYPE);
  EXPECT_EQ(cond(nullptr), 1) << "no tree: every row";
}

// ---- the flat form of a tree (RowTest) ------------------------------------

// Random trees of AND, OR, NOT, comparisons and LIKE over columns of every
// type (a time column among them), literals and parameters of every type and
// NULL, and arithmetic, tested on rows with NULL, extreme, unreadable and
// over-wide values: the flat form gives the walk's result and error every
// time, reads the parameters' values at each test, and reads no column
// beyond the last one it names.
class FlatForm : public ::testing::Test {
 protected:
  static constexpr int kCols = 5;
  // Five columns, with DTX as a time column by its DT prefix. No row is made current here: walk
  // sets one for the length of a call, and flat passes its row directly.
  void SetUp() override {
    const struct {
      const char *name;
      uint8_t type;
      int16_t width;
    } defs[kCols] = {{"NAME", COL_CHAR, 5}, {"N", COL_INTEGER, 11}, {"F", COL_FLOAT, 25},
                     {"S", COL_SMALLINT, 6}, {"DTX", COL_INTEGER, 11}};
    for (int i = 0; i < kCols; ++i) {
      std::snprintf(cols_[i].s_colname, sizeof cols_[i].s_colname, "%s", defs[i].name);
      cols_[i].c_type = defs[i].type;
      cols_[i].i_width = defs[i].width;
      cols_[i].i_col = static_cast<int16_t>(i);
    }
  }
  EXPRNODE *column(int i) {
    auto *r = static_cast<COLREF *>(std::calloc(1, sizeof(COLREF)));
    r->p_cd = &cols_[i];
    return zyn::ext::node(EXPR_COLUMN, r);
  }
  // A number from 0 to n - 1. The seed is fixed, but the standard leaves the distribution's
  // algorithm and the order in which function arguments are evaluated to the implementation, so
  // the tree with a given number can differ between toolchains.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  EXPRNODE *constant() {
    static const int32_t longs[] = {0, 7, -2, 5, INT32_MAX, INT32_MIN, -1, 1704067200};
    static const int16_t shorts[] = {0, -2, 7, SHRT_MAX, SHRT_MIN};
    static const char *const texts[] = {"ABC", "ABCDE", "ABCDEFG", "", "abc", "AB*"};
    // Five of the seven draws give a literal; 5 and 6 give a parameter, so parameters come up
    // twice as often as each literal type. The bounds given to pick are the lengths of the arrays
    // above and must change with them.
    switch (pick(7)) {
      case 0: return lit_long(longs[pick(8)]);
      case 1: return lit_short(shorts[pick(5)]);
      case 2: return lit_float(pick(2) != 0 ? 2.5f : -7.0f);
      case 3: return lit_text(texts[pick(6)]);
      case 4: return lit_null();
      // The node refers to an element of params_ rather than holding a value, which lets
      // set_params change what an existing tree compares with.
      default: return zyn::ext::param(&params_[pick(3)]);
    }
  }
  // Half of the draws give a column, four in ten a constant and one in ten a sum or difference,
  // which becomes a constant when depth is above 3. The column in the arithmetic is drawn from 1
  // to 4 and so leaves out the CHAR column; the constant may still be a text and cause a type
  // error.
  EXPRNODE *operand(int depth) {
    const int k = pick(10);
    if (k < 5) return column(pick(kCols));
    if (k < 9 || depth > 3) return constant();
    return bin(pick(2) != 0 ? EXPR_ADD : EXPR_SUB, column(1 + pick(kCols - 1)), constant());
  }
  EXPRNODE *tree(int depth) {
    static const uint16_t cmps[] = {EXPR_EQ, EXPR_NE, EXPR_GE, EXPR_GT, EXPR_LE, EXPR_LT};
    // Beyond depth 4 the draw starts at 3, which rules out AND, OR and NOT, the kinds that
    // recurse. This bounds the tree: its logical nodes lie at depths 0 to 4, and what hangs below
    // them is a LIKE or a comparison.
    const int k = depth > 4 ? 3 + pick(7) : pick(10);
    if (k == 0) return bin(EXPR_AND, tree(depth + 1), tree(depth + 1));
    if (k == 1) return bin(EXPR_OR, tree(depth + 1), tree(depth + 1));
    if (k == 2) return zyn::ext::node(EXPR_NOT, tree(depth + 1));
    if (k == 3) return bin(EXPR_LIKE, pick(2) != 0 ? column(0) : constant(), lit_text("A*"));
    return bin(cmps[pick(6)], operand(depth), operand(depth));
  }
  void set_params() {
    for (VALUE &p : params_) {
      // Clears the NULL flag and the value of the previous round, which would otherwise carry over
      // into cases that set just the type and one field.
      p = VALUE{};
      switch (pick(6)) {
        case 0: p.i_type = VAL_LONG; p.u.l_long = pick(2) != 0 ? 7 : -1; break;
        case 1: p.i_type = VAL_SHORT; p.u.s_short = -2; break;
        case 2: p.i_type = VAL_FLOAT; p.u.f_float = 2.5f; break;
        // Points at a string literal, so neither evaluation nor the release of a tree may write to
        // or free a parameter's text.
        case 3: p.i_type = VAL_TEXT; p.u.p_text = const_cast<char *>(pick(2) != 0 ? "ABC" : "ABCDE"); break;
        case 4: p.i_type = VAL_TEXT; p.u.p_text = nullptr; break;  // an unbound text: an internal error
        default: p.i_type = static_cast<int16_t>(1 + pick(2) * 3); p.i_null = 1; break;
      }
    }
  }
  // eval_bool's result (or -1 and the error) on row.
  static int walk(EXPRNODE *t, std::vector<char *> &row, int *code) {
    // The vector's last element is the closing null pointer, so the column count is one less than
    // its size.
    exec_set_current_row(row.data(), static_cast<int>(row.size()) - 1);
    int r = 0;
    *code = eval_bool(t, &r);
    // The row's storage belongs to the caller and ends soon after. Clearing it also keeps the flat
    // form honest: it cannot pass by reading the current row that the walk left behind.
    exec_set_current_row(nullptr, 0);
    return *code == 0 ? r : -1;
  }
  static int flat(const zyn::exec::RowTest &t, std::vector<char *> &row, int *code) {
    int r = 0;
    *code = t.test(row, &r);
    return *code == 0 ? r : -1;
  }

  COLDESC cols_[kCols]{};
  VALUE params_[3]{};
  // The fixture is built anew for each test, so a test's draws do not depend on which tests ran
  // before it.
  std::mt19937 rng_{20261220u};
};

TEST_F(FlatForm, GivesTheWalksResultsAndErrorsOnEveryRow) {
  const std::vector<std::vector<std::string>> rows = {
      {"ABC", "+0000000007", "+000000002.5000000000E+00", "-00002", "+1704067200"},
      {"ABCDEFG", "", "", "", ""},  // a CHAR over its width; NULL numbers
      {"", "-2147483648", "-000000007.0000000000E+00", "+32767", "-0000000001"},
      {"abc", "+2147483647", "", "+00000", "-2085978496"},
      {"AB", "x12", "", "99999", "+0000000005"},  // unreadable numbers
  };
  int decided = 0, failed = 0;
  for (int t = 0; t < 400; ++t) {
    EXPRNODE *where = tree(0);
    // Built once per tree, before set_params draws the parameters. A flat form that copied their
    // values at this point would disagree with the walk in the rounds below.
    const zyn::exec::RowTest test(where);
    const int last = test.last_column();
    ASSERT_GE(last, -1);
    for (int round = 0; round < 3; ++round) {
      set_params();
      for (const auto &texts : rows) {
        // A fresh copy for each row: the pointers are set to null further down, and that must not
        // reach the next tree or round.
        std::vector<std::string> copy = texts;
        std::vector<char *> row;
        for (auto &c : copy) row.push_back(c.data());
        row.push_back(nullptr);
        int wcode = 0, fcode = 0;
        const int want = walk(where, row, &wcode);
        ASSERT_EQ(flat(test, row, &fcode), want) << "tree " << t << " round " << round << " row " << texts[0];
        ASSERT_EQ(fcode, wcode) << "tree " << t;
        (want < 0 ? failed : decided) += 1;
        // Columns after the last one named are never read.
        for (size_t c = static_cast<size_t>(last + 1); last < kCols && c < kCols; ++c) row[c] = nullptr;
        // Run again with null pointers in place of the later columns. A tree that names just N has
        // last 1, so columns 2 to 4 are null here and reading one of them would crash or change
        // the result.
        ASSERT_EQ(flat(test, row, &fcode), want) << "tree " << t << " without the columns after " << last;
        ASSERT_EQ(fcode, wcode);
      }
    }
    // test is destroyed after this, at the end of the loop body, so its destructor must not touch
    // the nodes.
    zyn::ext::drop(where);
  }
  // 400 trees, 3 rounds and 5 rows make 6000 comparisons, each counted once. The two floors guard
  // the generator: if nearly all trees failed, or hardly any, agreement between the two forms
  // would prove little.
  EXPECT_GT(decided, 1000);
  EXPECT_GT(failed, 100);
}

TEST_F(FlatForm, NoTreeMatchesEveryRowAndAColumnOperandIsCounted) {
  std::vector<std::string> texts = {"ABC", "+0000000007", "", "-00002", ""};
  std::vector<char *> row;
  for (auto &c : texts) row.push_back(c.data());
  row.push_back(nullptr);
  int code = 0;
  const zyn::exec::RowTest all(nullptr);
  EXPECT_EQ(flat(all, row, &code), 1);
  EXPECT_EQ(all.last_column(), -1);
  // S is -2, so -S is 2 and below 5, and NAME matches: the result is 1. Column 3 appears just
  // under the negation, so last_column must look inside operands and not merely at the direct
  // sides of a comparison.
  EXPRNODE *t = bin(EXPR_AND, bin(EXPR_EQ, column(0), lit_text("ABC")),
                    bin(EXPR_LT, zyn::ext::node(EXPR_NEG, column(3)), lit_long(5)));
  const zyn::exec::RowTest test(t);
  EXPECT_EQ(test.last_column(), 3);
  EXPECT_EQ(flat(test, row, &code), 1);
  zyn::ext::drop(t);
}

TEST_F(FlatForm, ATreeTooDeepForTheWalkFailsAsTheWalkFails) {
  EXPRNODE *t = bin(EXPR_EQ, column(1), lit_long(7));
  // 1500 is even, so without the depth limit the result would be that of N = 7, which is true.
  // Both forms have to report the error instead.
  for (int i = 0; i < 1500; ++i) t = zyn::ext::node(EXPR_NOT, t);
  std::vector<std::string> texts = {"ABC", "+0000000007", "", "-00002", ""};
  std::vector<char *> row;
  for (auto &c : texts) row.push_back(c.data());
  row.push_back(nullptr);
  const zyn::exec::RowTest test(t);
  int wcode = 0, fcode = 0;
  EXPECT_EQ(flat(test, row, &fcode), walk(t, row, &wcode));
  EXPECT_EQ(wcode, RC_INTERNAL_ERROR);
  EXPECT_EQ(fcode, wcode);
  // With no usable list of columns the flat form claims them all, so a caller that leaves out
  // columns after the last one leaves out none.
  EXPECT_EQ(test.last_column(), INT_MAX);
  std::vector<EXPRNODE *> chain;
  // The nodes are gathered before any is freed, since the way to the next one leads through
  // p_left. The walk down stops at the comparison, which is no EXPR_NOT and is small enough to be
  // dropped as a whole.
  for (EXPRNODE *n = t; n != nullptr && n->i_kind == EXPR_NOT; n = static_cast<EXPRNODE *>(n->p_left)) chain.push_back(n);
  EXPRNODE *leaf = static_cast<EXPRNODE *>(chain.back()->p_left);
  for (EXPRNODE *n : chain) std::free(n);
  zyn::ext::drop(leaf);
}

// ---- LIKE ----------------------------------------------------------------

struct LikeCase {
  const char *name;
  // Goes into the CHAR(5) column, so a text of more than five characters would be cut before the
  // match; "AxyzB" just fits.
  const char *text;
  const char *pattern;
  int match;
};

class Like : public Eval, public ::testing::WithParamInterface<LikeCase> {};

// The pattern has to cover the whole text: "*B" fails on "ABC" because a C is left over, and ""
// matches just the empty text. In "*?" on "AB" the star must give up the B so that the question
// mark has a character to take.
TEST_P(Like, MatchesStarAndQuestionMarkCaseSensitively) {
  const LikeCase &c = GetParam();
  set_row(c.text, "", "", "");
  EXPECT_EQ(cond(bin(EXPR_LIKE, col(0), lit_text(c.pattern))), c.match) << c.text << " LIKE " << c.pattern;
}

INSTANTIATE_TEST_SUITE_P(Patterns, Like,
                         ::testing::Values(LikeCase{"PrefixExact", "AB", "AB*", 1},
                                           LikeCase{"PrefixLonger", "ABC", "AB*", 1},
                                           LikeCase{"CaseIsExact", "ab", "AB*", 0},
                                           LikeCase{"QuestionInside", "ABD", "A?D", 1},
                                           LikeCase{"QuestionNeedsOne", "AD", "A?D", 0},
                                           LikeCase{"StarMatchesEmpty", "", "*", 1},
                                           LikeCase{"QuestionOnEmpty", "", "?", 0},
                                           LikeCase{"EmptyBoth", "", "", 1},
                                           LikeCase{"TextWithoutPattern", "A", "", 0},
                                           LikeCase{"StarInside", "AxyzB", "A*B", 1},
                                           LikeCase{"StarThenQuestion", "AB", "*?", 1},
                                           LikeCase{"StarThenSuffixMismatch", "ABC", "*B", 0}),
                         zyn::test::NamedCase());

TEST_F(Eval, LikeNeedsTexts) {
  int code = 0;
  // N is not turned into text for the match; a number on the left is a type error, not a mismatch.
  EXPECT_EQ(cond(bin(EXPR_LIKE, col(1), lit_text("1*")), &code), -1);
  EXPECT_EQ(code, DBI_E_INV_TYPE);
}

// ---- arithmetic ----------------------------------------------------------

TEST_F(Eval, IntegerArithmeticTruncatesDivisionTowardZero) {
  // -7 / 2 is -3.5 and gives -3, where rounding down would give -4. The sign is tried on either
  // operand.
  struct {
    uint16_t op;
    int32_t a, b, want;
  } cases[] = {{EXPR_SUB, 7, 2, 5}, {EXPR_ADD, 7, 2, 9},  {EXPR_MUL, 7, -2, -14},
               {EXPR_DIV, 7, 2, 3}, {EXPR_DIV, -7, 2, -3}, {EXPR_DIV, 7, -2, -3}};
  for (const auto &c : cases) {
    VALUE v{};
    ASSERT_EQ(expr(bin(c.op, lit_long(c.a), lit_long(c.b)), &v), 0);
    EXPECT_EQ(v.i_type, VAL_LONG);
    EXPECT_EQ(v.u.l_long, c.want) << c.a << " op " << c.op << " " << c.b;
  }
  VALUE v{};
  // INTEGER by SMALLINT is computed in 32 bits, so the result is read from l_long.
  ASSERT_EQ(expr(bin(EXPR_DIV, col(1), col(3)), &v), 0) << "7 / -2 from the row";
  EXPECT_EQ(v.u.l_long, -3);
}

TEST_F(Eval, DivisionByZeroAndOverflowAreInternalErrors) {
  VALUE v{};
  EXPECT_EQ(expr(bin(EXPR_DIV, lit_long(7), lit_long(0)), &v), RC_INTERNAL_ERROR);
  // Floats follow the integers here: a zero divisor is an error and does not yield an infinity.
  EXPECT_EQ(expr(bin(EXPR_DIV, lit_float(7), lit_float(0)), &v), RC_INTERNAL_ERROR);
  EXPECT_EQ(expr(bin(EXPR_DIV, lit_short(7), lit_short(0)), &v), RC_INTERNAL_ERROR);
  // The quotient would be 2147483648, one more than a 32-bit integer holds. In C++ this division
  // is undefined, so it must be caught before it is carried out; the negation of INT32_MIN below
  // has the same result.
  EXPECT_EQ(expr(bin(EXPR_DIV, lit_long(INT32_MIN), lit_long(-1)), &v), RC_INTERNAL_ERROR);
  EXPECT_EQ(expr(bin(EXPR_ADD, lit_long(INT32_MAX), lit_long(1)), &v), RC_INTERNAL_ERROR);
  // 300 * 300 = 90000 is beyond 32767. Two shorts give a short, so the product is refused rather
  // than widened to 32 bits.
  EXPECT_EQ(expr(bin(EXPR_MUL, lit_short(300), lit_short(300)), &v), RC_INTERNAL_ERROR);
  EXPECT_EQ(expr(zyn::ext::node(EXPR_NEG, lit_long(INT32_MIN)), &v), RC_INTERNAL_ERROR);
}

TEST_F(Eval, TypesWidenToFloatThenTo32Bits) {
  VALUE v{};
  ASSERT_EQ(expr(bin(EXPR_ADD, lit_short(1), lit_short(2)), &v), 0);
  EXPECT_EQ(v.i_type, VAL_SHORT);
  EXPECT_EQ(v.u.s_short, 3);
  ASSERT_EQ(expr(bin(EXPR_ADD, lit_short(1), lit_long(2)), &v), 0);
  EXPECT_EQ(v.i_type, VAL_LONG);
  // The integer is converted before the division: 7 / 2.0 is 3.5, while dividing first as integers
  // would give 3.
  ASSERT_EQ(expr(bin(EXPR_DIV, lit_long(7), lit_float(2)), &v), 0);
  EXPECT_EQ(v.i_type, VAL_FLOAT);
  EXPECT_FLOAT_EQ(v.u.f_float, 3.5f);
  ASSERT_EQ(expr(bin(EXPR_MUL, zyn::ext::node(EXPR_NEG, col(1)), col(2)), &v), 0) << "-7 * 2.5";
  EXPECT_FLOAT_EQ(v.u.f_float, -17.5f);
  EXPECT_EQ(expr(bin(EXPR_ADD, col(0), lit_long(1)), &v), DBI_E_INV_TYPE);
  EXPECT_EQ(expr(zyn::ext::node(EXPR_NEG, lit_text("x")), &v), DBI_E_INV_TYPE);
}

// ---- kinds and release ---------------------------------------------------

TEST_F(Eval, UnknownKindsAreInternalErrors) {
  EXPRNODE odd{};
  odd.i_kind = 0x0777;
  VALUE v{};
  int r = 0;
  EXPECT_EQ(eval_expr(&odd, &v), RC_INTERNAL_ERROR);
  EXPECT_EQ(eval_bool(&odd, &r), RC_INTERNAL_ERROR);
  // With 0 as second argument the root node itself is not freed, which matters because odd lies on
  // the stack.
  EXPECT_EQ(free_expr_tree(&odd, 0), RC_INTERNAL_ERROR);
  // A value expression is not a condition, nor a condition a value.
  EXPRNODE *lit = lit_long(1);
  EXPECT_EQ(eval_bool(lit, &r), RC_INTERNAL_ERROR);
  zyn::ext::drop(lit);
  EXPRNODE *c = bin(EXPR_EQ, lit_long(1), lit_long(1));
  EXPECT_EQ(eval_expr(c, &v), RC_INTERNAL_ERROR);
  zyn::ext::drop(c);
}

TEST_F(Eval, FreeReleasesEveryOwnedPieceAndNoParameter) {
  // p is a local variable, so a release that followed the parameter node and freed it would free
  // stack memory.
  VALUE p{};  // a parameter belongs to the bind area, not to the tree
  p.i_type = VAL_LONG;
  EXPRNODE *t = bin(EXPR_OR, zyn::ext::node(EXPR_NOT, bin(EXPR_LIKE, col(0), lit_text("A*"))),
                    bin(EXPR_EQ, zyn::ext::node(EXPR_NEG, zyn::ext::param(&p)), bin(EXPR_DIV, lit_float(1), lit_null())));
  EXPECT_EQ(free_expr_tree(t, 1), 0);  // the leak checker sees the rest
  // The root lies on the stack but owns a heap VALUE, which in turn owns the copied text. The
  // release with 0 has to free those two and leave the root.
  EXPRNODE local{};
  local.i_kind = EXPR_VALUE;
  local.p_left = zyn::ext::value(VAL_TEXT);
  static_cast<VALUE *>(local.p_left)->u.p_text = strdup("x");
  EXPECT_EQ(free_expr_tree(&local, 0), 0);
}

TEST_F(Eval, ADeepTreeIsRefusedNotOverflowingTheStack) {
  EXPRNODE *t = lit_long(1);
  // Each level of negation would cost the evaluation another level of recursion, so the depth has
  // to be limited before 5000 levels use up the stack.
  for (int i = 0; i < 5000; ++i) t = zyn::ext::node(EXPR_NEG, t);
  VALUE v{};
  EXPECT_EQ(eval_expr(t, &v), RC_INTERNAL_ERROR);
  // Release it from the top in pieces the release accepts.
  std::vector<EXPRNODE *> chain;
  for (EXPRNODE *n = t; n != nullptr && n->i_kind == EXPR_NEG; n = static_cast<EXPRNODE *>(n->p_left)) chain.push_back(n);
  // Read before the loop below frees the last negation, whose p_left is the one remaining pointer
  // to the literal.
  EXPRNODE *leaf = static_cast<EXPRNODE *>(chain.back()->p_left);
  for (EXPRNODE *n : chain) std::free(n);
  zyn::ext::drop(leaf);
}

}  // namespace
