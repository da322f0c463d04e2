// Tests of the write statements of the statement execution: INSERT, DELETE
// and UPDATE over a real table (data and index files in a temporary
// directory), with the table checked after the changes.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/db/exec.h"
#include "core/db/exec_int.h"
#include "core/db/exec_testutil.h"

using namespace zyn::ext;  // rows, columns and literals of the executor tests

namespace {

class ExecWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db_.ok());
    td_ = db_.table("T", {{"K", COL_INTEGER, 0}, {"NAME", COL_CHAR, 5}, {"AMT", COL_FLOAT, 0}}, {"K"});
    ASSERT_NE(td_, nullptr);
  }

  int insert(int k, const char *name) {
    return exec_insert(0, td_, zyn::ext::names({"K", "NAME"}), zyn::ext::values({lit_long(k), lit_text(name)}));
  }
  void fill(std::initializer_list<int> keys) {
    for (int k : keys) ASSERT_EQ(insert(k, ("n" + std::to_string(k)).c_str()), 0) << k;
  }
  std::vector<std::string> keys() { return zyn::ext::column(zyn::ext::rows(td_), 0); }
  // The end of a transaction of the table, as the SQL interface makes it.
  void end_transaction() {
    ISAMDB *open = isam_find_open(tab_file(&td_->ts));
    ASSERT_NE(open, nullptr) << "kept open until the transaction ends";
    EXPECT_EQ(release_table(open, 0x11), 0);
    (void)lphtdt(Ep_htb_trans);
    Ep_htb_trans = nullptr;
    Eflg_transact = 0;
    Eflg_trans_err = 0;
  }
  static std::string num(long x) {
    char b[32];
    std::snprintf(b, sizeof b, "%+011ld", x);
    return b;
  }
  static std::vector<std::string> nums(std::initializer_list<long> xs) {
    std::vector<std::string> out;
    for (long x : xs) out.push_back(num(x));
    return out;
  }

  zyn::ext::Db db_;
  TABDESC *td_ = nullptr;
};

TEST_F(ExecWrite, InsertStoresTextsAtTheColumnWidthAndUnnamedColumnsEmpty) {
  ASSERT_EQ(insert(7, "ab"), 0);
  ASSERT_EQ(exec_insert(0, td_, zyn::ext::names({"K", "AMT"}), zyn::ext::values({lit_long(-3), zyn::ext::lit_float(1.5f)})), 0);
  const auto rs = zyn::ext::rows(td_);
  ASSERT_EQ(rs.size(), 2u);
  // The index orders the stored texts: "+" sorts before "-".
  EXPECT_EQ(rs[0], (Row{"+0000000007", "ab", ""}));
  EXPECT_EQ(rs[1], (Row{"-0000000003", "", "+000000001.5000000000E+00"}));
}

TEST_F(ExecWrite, DuplicateInsertGives256274AndChangesNothing) {
  fill({1, 2});
  const auto before = zyn::ext::rows(td_);
  EXPECT_EQ(insert(2, "other"), DBI_E_NO_DUP);
  EXPECT_EQ(zyn::ext::rows(td_), before);
  EXPECT_EQ(isam_find_open(tab_file(&td_->ts)), nullptr) << "the table is released after the statement";
}

TEST_F(ExecWrite, CharValueExactlyAsWideAsItsColumnIsStoredOneMoreIsRefused) {
  EXPECT_EQ(insert(1, "abcde"), 0);
  EXPECT_EQ(insert(2, "abcdef"), DBI_E_TOO_LONG);
  EXPECT_EQ(keys(), nums({1}));
  EXPECT_EQ(exec_update(0, td_, zyn::ext::names({"NAME"}), zyn::ext::values({lit_text("123456")}), nullptr), DBI_E_TOO_LONG);
  EXPECT_EQ(zyn::ext::column(zyn::ext::rows(td_), 1), (std::vector<std::string>{"abcde"}));
}

TEST_F(ExecWrite, ValuesOfTheWrongTypeAndUnknownColumnsAreRefused) {
  EXPECT_EQ(exec_insert(0, td_, zyn::ext::names({"K"}), zyn::ext::values({lit_text("1")})), DBI_E_INV_TYPE);
  EXPECT_EQ(exec_insert(0, td_, zyn::ext::names({"K", "NAME"}), zyn::ext::values({lit_long(1), lit_long(2)})), DBI_E_INV_TYPE);
  EXPECT_EQ(exec_insert(0, td_, zyn::ext::names({"K", "AMT"}), zyn::ext::values({lit_long(1), lit_long(2)})), DBI_E_INV_TYPE);
  EXPECT_EQ(exec_insert(0, td_, zyn::ext::names({"K", "NOPE"}), zyn::ext::values({lit_long(1), lit_long(2)})),
            DBI_E_INV_COL_NAM);
  EXPECT_TRUE(keys().empty());
}

// Column lists in any order: each value reaches the column it names, in
// table order, reversed, with gaps; a name in another case or unknown is
// refused and stores nothing.
struct ColumnOrder {
  const char *name;
  std::vector<const char *> cols;
  int rc;
  Row row;  // the stored row when rc is 0
};

class ExecColumnOrder : public ExecWrite, public ::testing::WithParamInterface<ColumnOrder> {};

TEST_P(ExecColumnOrder, ValuesGoToTheColumnsTheyName) {
  const ColumnOrder &c = GetParam();
  auto value = [](const char *col) {
    if (std::string(col) == "K" || std::string(col) == "k") return lit_long(5);
    if (std::string(col) == "AMT") return zyn::ext::lit_float(2.0f);
    return lit_text("xy");
  };
  std::vector<EXPRNODE *> vals;
  for (const char *col : c.cols) vals.push_back(value(col));
  LPST *names = zyn::ext::names({});
  for (const char *col : c.cols) {
    char n[CAT_NAME_LEN + 1] = {};
    std::snprintf(n, sizeof n, "%s", col);
    ASSERT_EQ(lpstqu(names, n, sizeof n), 0);
  }
  LPST *values = zyn::ext::values({});
  for (EXPRNODE *v : vals) ASSERT_EQ(lpstqu(values, v, sizeof(EXPRNODE)), 0);
  for (EXPRNODE *v : vals) std::free(v);  // the list holds copies
  EXPECT_EQ(exec_insert(0, td_, names, values), c.rc);
  const auto rs = zyn::ext::rows(td_);
  if (c.rc != 0) {
    EXPECT_TRUE(rs.empty());
    return;
  }
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(rs[0], c.row);
}

const Row kFull{"+0000000005", "xy", "+000000002.0000000000E+00"};
INSTANTIATE_TEST_SUITE_P(
    Lists, ExecColumnOrder,
    ::testing::Values(ColumnOrder{"TableOrder", {"K", "NAME", "AMT"}, 0, kFull},
                      ColumnOrder{"Reversed", {"AMT", "NAME", "K"}, 0, kFull},
                      ColumnOrder{"KeyLast", {"NAME", "AMT", "K"}, 0, kFull},
                      ColumnOrder{"Gap", {"K", "AMT"}, 0, Row{"+0000000005", "", "+000000002.0000000000E+00"}},
                      ColumnOrder{"BackAndForth", {"NAME", "K"}, 0, Row{"+0000000005", "xy", ""}},
                      ColumnOrder{"OtherCase", {"k", "NAME"}, DBI_E_INV_COL_NAM, Row{}},
                      ColumnOrder{"UnknownAfterKnown", {"K", "NAME", "NOPE"}, DBI_E_INV_COL_NAM, Row{}},
                      ColumnOrder{"PrefixOfTheNext", {"K", "NAM"}, DBI_E_INV_COL_NAM, Row{}},
                      ColumnOrder{"LongerThanTheNext", {"K", "NAMEX"}, DBI_E_INV_COL_NAM, Row{}}),
    [](const ::testing::TestParamInfo<ColumnOrder> &i) { return std::string(i.param.name); });

// A column list whose elements hold just the name's letters (no NUL, no
// padding) names the same columns, in table order and out of it; a longer
// element is read up to the name's longest length.
TEST_F(ExecWrite, ColumnNamesWithoutTheirNulNameTheSameColumns) {
  auto named = [](std::initializer_list<const char *> cols) {
    LPST *names = zyn::ext::names({});
    for (const char *c : cols) EXPECT_EQ(lpstqu(names, c, static_cast<long>(std::strlen(c))), 0);
    return names;
  };
  ASSERT_EQ(exec_insert(0, td_, named({"K", "NAME"}), zyn::ext::values({lit_long(1), lit_text("a")})), 0);
  ASSERT_EQ(exec_insert(0, td_, named({"NAME", "K"}), zyn::ext::values({lit_text("b"), lit_long(2)})), 0);
  EXPECT_EQ(exec_insert(0, td_, named({"K", "NA"}), zyn::ext::values({lit_long(3), lit_text("c")})),
            DBI_E_INV_COL_NAM);
  EXPECT_EQ(exec_insert(0, td_, named({"K", "NAMENAMENAMEX"}), zyn::ext::values({lit_long(3), lit_text("c")})),
            DBI_E_INV_COL_NAM);
  const auto rs = zyn::ext::rows(td_);
  ASSERT_EQ(rs.size(), 2u);
  EXPECT_EQ(rs[0], (Row{"+0000000001", "a", ""}));
  EXPECT_EQ(rs[1], (Row{"+0000000002", "b", ""}));
}

// Names of eight to ten letters, padded or not, against columns whose names
// share their first eight letters: each names its own column or none.
TEST_F(ExecWrite, LongColumnNamesNameTheirOwnColumnOnly) {
  TABDESC *td = db_.table("L", {{"ABCDEFGH", COL_INTEGER, 0}, {"ABCDEFGHI", COL_CHAR, 3}, {"ABCDEFGHIJ", COL_CHAR, 3}},
                          {"ABCDEFGH"});
  ASSERT_NE(td, nullptr);
  struct Case {
    const char *name;
    bool padded;
    int rc;
    int column;  // the column that gets "v" when rc is 0
  };
  const Case cases[] = {
      {"ABCDEFGHI", true, 0, 1},         {"ABCDEFGHI", false, 0, 1}, {"ABCDEFGHIJ", true, 0, 2},
      {"ABCDEFGHIJ", false, 0, 2},       {"ABCDEFGHJ", true, DBI_E_INV_COL_NAM, 0},
      {"ABCDEFGX", false, DBI_E_INV_COL_NAM, 0}, {"ABCDEFG", true, DBI_E_INV_COL_NAM, 0},
      {"ABCDEFGHIJK", false, 0, 2},  // an element is read to the longest name's ten letters
  };
  int k = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LPST *names = zyn::ext::names({"ABCDEFGH"});
    char padded[CAT_NAME_LEN + 1] = {};
    std::snprintf(padded, sizeof padded, "%s", c.name);
    ASSERT_EQ(c.padded ? lpstqu(names, padded, sizeof padded)
                       : lpstqu(names, c.name, static_cast<long>(std::strlen(c.name))),
              0);
    ++k;
    ASSERT_EQ(exec_insert(0, td, names, zyn::ext::values({lit_long(k), lit_text("v")})), c.rc);
    if (c.rc != 0) continue;
    const auto rs = zyn::ext::rows(td);
    ASSERT_FALSE(rs.empty());
    Row want{"", "", ""};
    want[0] = num(k);
    want[static_cast<size_t>(c.column)] = "v";
    EXPECT_EQ(rs.back(), want);
  }
}

// Every number column of an INSERT or UPDATE is stored as "%+0*ld" prints
// it: sign, zeros to the width, digits; wider numbers keep every digit.
TEST(ExecNumberText, AsTheFormattedPrintAtEveryWidth) {
  const long xs[] = {0, 1, -1, 9, 10, -10, 99, 100, 12345, -99999, 2147483647, -2147483648L, 1000000000,
                     LONG_MAX, LONG_MIN, LONG_MAX - 1, -LONG_MAX};
  for (int width : {0, 1, 2, 6, 11, 20, 25}) {
    for (long x : xs) {
      char want[64];
      std::snprintf(want, sizeof want, "%+0*ld", width, x);
      const char *got = zyn::exec::pool_number(width, x);
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, want) << "width " << width << " value " << x;
    }
  }
  zyn::exec::expr_reset();
}

// The expression pool hands out pieces of every size, small ones cut from
// runs, each apart from the others until the reset; big ones whole.
TEST(ExprPool, PiecesOfEverySizeStayApartUntilTheReset) {
  zyn::exec::expr_reset();
  std::vector<std::pair<char *, long>> got;
  for (long i = 0; i < 600; ++i) {
    const long size = i % 7 == 0 ? 300 + i : 1 + i % 41;  // across runs, and beyond a run's share
    auto *p = static_cast<char *>(zyn::exec::expr_alloc(size));
    ASSERT_NE(p, nullptr) << i;
    std::memset(p, static_cast<int>(i % 251), static_cast<size_t>(size));
    got.emplace_back(p, size);
  }
  for (size_t i = 0; i < got.size(); ++i) {
    const auto [p, size] = got[i];
    for (long k = 0; k < size; ++k) ASSERT_EQ(static_cast<unsigned char>(p[k]), i % 251) << i << " byte " << k;
  }
  zyn::exec::expr_reset();
  auto *again = static_cast<char *>(zyn::exec::expr_alloc(5));
  ASSERT_NE(again, nullptr);
  std::memcpy(again, "four", 5);
  EXPECT_STREQ(again, "four");
  zyn::exec::expr_reset();
}

TEST_F(ExecWrite, InsertWithoutTableDescriptorFailsWithoutTouchingATable) {
  EXPECT_EQ(exec_insert(0, nullptr, zyn::ext::names({"K"}), zyn::ext::values({lit_long(1)})), RC_INTERNAL_ERROR);
  LPST *out = reinterpret_cast<LPST *>(1);
  EXPECT_EQ(prepare_new_expr_list(nullptr, nullptr, nullptr, &out), RC_INTERNAL_ERROR);
  EXPECT_EQ(out, nullptr);
}

// Each statement's rows live for that statement only: none is left as the
// current row behind it, so a column read afterwards finds no row (99)
// instead of freed memory, and an INSERT whose values name a column is
// refused (256082) without storing a row.
TEST_F(ExecWrite, NoStatementLeavesItsRowsAsTheCurrentRow) {
  fill({1, 2, 3});
  const COLDESC *k = zyn::ext::coldesc(td_, "K");
  ASSERT_NE(k, nullptr);
  VALUE v{};
  EXPECT_EQ(exec_delete(0, td_, bin(EXPR_EQ, col(td_, "K"), lit_long(2))), 0);
  EXPECT_EQ(get_col_val(k, &v), RC_INTERNAL_ERROR);
  EXPECT_EQ(exec_update(0, td_, zyn::ext::names({"NAME"}), zyn::ext::values({lit_text("u")}),
                        bin(EXPR_EQ, col(td_, "K"), lit_long(3))),
            0);
  EXPECT_EQ(get_col_val(k, &v), RC_INTERNAL_ERROR);
  EXPECT_EQ(exec_insert(0, td_, zyn::ext::names({"K", "NAME"}),
                        zyn::ext::values({lit_long(32), bin(EXPR_ADD, col(td_, "K"), lit_long(1))})),
            DBI_E_EXECERR);
  EXPECT_EQ(exec_insert(0, td_, zyn::ext::names({"K"}), zyn::ext::values({col(td_, "K")})), DBI_E_EXECERR);
  EXPECT_EQ(keys(), nums({1, 3}));
}

TEST_F(ExecWrite, DeleteOfAdjacentMatchesDeletesBoth) {
  fill({1, 2, 3, 4, 5});
  // K >= 2 AND K <= 3: rows 2 and 3 follow each other in the index.
  EXPECT_EQ(exec_delete(0, td_, bin(EXPR_AND, bin(EXPR_GE, col(td_, "K"), lit_long(2)),
                                    bin(EXPR_LE, col(td_, "K"), lit_long(3)))),
            0);
  EXPECT_EQ(keys(), nums({1, 4, 5}));
  // Every remaining row, all adjacent.
  EXPECT_EQ(exec_delete(0, td_, nullptr), 0);
  EXPECT_TRUE(keys().empty());
}

TEST_F(ExecWrite, DeleteAndUpdateWithoutMatchGive256180) {
  EXPECT_EQ(exec_delete(0, td_, nullptr), DBI_W_END_FETCH) << "empty table";
  EXPECT_EQ(exec_update(0, td_, zyn::ext::names({"NAME"}), zyn::ext::values({lit_text("x")}), nullptr), DBI_W_END_FETCH);
  fill({1, 2});
  EXPECT_EQ(exec_delete(0, td_, bin(EXPR_EQ, col(td_, "K"), lit_long(9))), DBI_W_END_FETCH);
  EXPECT_EQ(exec_update(0, td_, zyn::ext::names({"NAME"}), zyn::ext::values({lit_text("x")}),
                        bin(EXPR_GT, col(td_, "K"), lit_long(5))),
            DBI_W_END_FETCH);
  EXPECT_EQ(keys(), nums({1, 2}));
}

TEST_F(ExecWrite, KeyRaisingUpdateTouchesEachRowOnce) {
  fill({1, 2, 3, 4, 5});
  // UPDATE T SET K = K + 1: consecutive keys, each row exactly once.
  EXPECT_EQ(exec_update(0, td_, zyn::ext::names({"K"}), zyn::ext::values({bin(EXPR_ADD, col(td_, "K"), lit_long(1))}),
                        nullptr),
            0);
  EXPECT_EQ(keys(), nums({2, 3, 4, 5, 6}));
  EXPECT_EQ(zyn::ext::column(zyn::ext::rows(td_), 1), (std::vector<std::string>{"n1", "n2", "n3", "n4", "n5"}));
}

TEST_F(ExecWrite, KeyUpdateThatMovesRowsBehindUnvisitedOnesChangesEachOnce) {
  fill({10, 20, 30});
  // K + 15 moves 10 behind 20 and 20 behind 30: a walk that changed rows in
  // place would meet them again.
  EXPECT_EQ(exec_update(0, td_, zyn::ext::names({"K"}), zyn::ext::values({bin(EXPR_ADD, col(td_, "K"), lit_long(15))}),
                        bin(EXPR_LT, col(td_, "K"), lit_long(100))),
            0);
  EXPECT_EQ(keys(), nums({25, 35, 45}));
}

TEST_F(ExecWrite, KeyUpdateOntoAnotherRowsKeyStopsAndKeepsEarlierRows) {
  fill({1, 2, 10});
  // K * 5 WHERE K < 5: 1 -> 5 works, 2 -> 10 meets the row 10.
  EXPECT_EQ(exec_update(0, td_, zyn::ext::names({"K"}), zyn::ext::values({bin(EXPR_MUL, col(td_, "K"), lit_long(5))}),
                        bin(EXPR_LT, col(td_, "K"), lit_long(5))),
            DBI_E_NO_DUP);
  EXPECT_EQ(keys(), nums({2, 5, 10}));
  EXPECT_EQ(zyn::ext::column(zyn::ext::rows(td_), 1), (std::vector<std::string>{"n2", "n1", "n10"}));
}

TEST_F(ExecWrite, UpdateSwappingTwoKeysSucceeds) {
  fill({1, 2});
  // K = 3 - K exchanges the two keys: valid as a whole.
  EXPECT_EQ(exec_update(0, td_, zyn::ext::names({"K"}), zyn::ext::values({bin(EXPR_SUB, lit_long(3), col(td_, "K"))}),
                        nullptr),
            0);
  EXPECT_EQ(keys(), nums({1, 2}));
  EXPECT_EQ(zyn::ext::column(zyn::ext::rows(td_), 1), (std::vector<std::string>{"n2", "n1"}));
}

TEST_F(ExecWrite, UpdateOfOtherColumnsKeepsKeysAndChangesEachRowOnce) {
  fill({1, 2, 3});
  ASSERT_EQ(exec_update(0, td_, zyn::ext::names({"AMT"}), zyn::ext::values({zyn::ext::lit_float(1.0f)}), nullptr), 0);
  // AMT = AMT * 2 applied once per row gives 2.
  ASSERT_EQ(exec_update(0, td_, zyn::ext::names({"AMT"}),
                        zyn::ext::values({bin(EXPR_MUL, col(td_, "AMT"), zyn::ext::lit_float(2.0f))}), nullptr),
            0);
  EXPECT_EQ(zyn::ext::column(zyn::ext::rows(td_), 2), std::vector<std::string>(3, "+000000002.0000000000E+00"));
  EXPECT_EQ(keys(), nums({1, 2, 3}));
}

TEST_F(ExecWrite, UpdateFailingOnALaterRowKeepsTheRowsBefore) {
  fill({1, 2, 3});
  // 6 / (K - 2): K = 2 divides by zero after row 1 was changed.
  EXPECT_EQ(exec_update(0, td_, zyn::ext::names({"K"}),
                        zyn::ext::values({bin(EXPR_ADD, col(td_, "K"),
                                         bin(EXPR_DIV, lit_long(60), bin(EXPR_SUB, col(td_, "K"), lit_long(2))))}),
                        nullptr),
            RC_INTERNAL_ERROR);
  EXPECT_EQ(keys(), nums({2, 3, -59}));
}

// An equality on the whole key positions the index; the rows found are
// those of a walk over every row.
TEST_F(ExecWrite, KeyEqualityFindsTheSameRowsAsAWalk) {
  fill({1, 2, 3, 4});
  ASSERT_EQ(exec_update(0, td_, zyn::ext::names({"NAME"}), zyn::ext::values({lit_text("x")}),
                        bin(EXPR_AND, bin(EXPR_EQ, col(td_, "K"), lit_long(3)),
                            bin(EXPR_EQ, col(td_, "NAME"), lit_text("n3")))),
            0);
  EXPECT_EQ(zyn::ext::column(zyn::ext::rows(td_), 1), (std::vector<std::string>{"n1", "n2", "x", "n4"}));
  // The same key given as a 16-bit literal and as a parameter.
  EXPECT_EQ(exec_delete(0, td_, bin(EXPR_EQ, zyn::ext::lit_short(2), col(td_, "K"))), 0);
  VALUE p{};
  p.i_type = VAL_LONG;
  p.u.l_long = 4;
  EXPECT_EQ(exec_delete(0, td_, bin(EXPR_EQ, col(td_, "K"), zyn::ext::param(&p))), 0);
  p.i_null = 1;  // a NULL parameter matches nothing
  EXPECT_EQ(exec_delete(0, td_, bin(EXPR_EQ, col(td_, "K"), zyn::ext::param(&p))), DBI_W_END_FETCH);
  EXPECT_EQ(keys(), nums({1, 3}));
}

TEST_F(ExecWrite, TextKeyEqualityMatchesExactCaseOnly) {
  TABDESC *u = db_.table("U", {{"ID", COL_CHAR, 8}, {"V", COL_INTEGER, 0}}, {"ID"});
  ASSERT_NE(u, nullptr);
  ASSERT_EQ(exec_insert(0, u, zyn::ext::names({"ID", "V"}), zyn::ext::values({lit_text("ab"), lit_long(1)})), 0);
  ASSERT_EQ(exec_insert(0, u, zyn::ext::names({"ID", "V"}), zyn::ext::values({lit_text("abc"), lit_long(2)})), 0);
  // The index finds "ab" for "AB", but the comparison is case-sensitive.
  EXPECT_EQ(exec_delete(0, u, bin(EXPR_EQ, col(u, "ID"), lit_text("AB"))), DBI_W_END_FETCH);
  EXPECT_EQ(exec_delete(0, u, bin(EXPR_EQ, col(u, "ID"), lit_text("ab"))), 0);
  EXPECT_EQ(zyn::ext::column(zyn::ext::rows(u), 0), (std::vector<std::string>{"abc"}));
}

// On a key of two columns, equality on both ends the walk at the one row of
// that key; equality on the first alone reaches every row that shares it.
TEST_F(ExecWrite, WholeKeyEqualityChangesOneRowAndAPartOfTheKeyEveryRowWithIt) {
  TABDESC *v = db_.table("V", {{"A", COL_INTEGER, 0}, {"B", COL_INTEGER, 0}, {"N", COL_CHAR, 4}}, {"A", "B"});
  ASSERT_NE(v, nullptr);
  for (const auto &[a, b] : std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}})
    ASSERT_EQ(exec_insert(0, v, zyn::ext::names({"A", "B", "N"}),
                          zyn::ext::values({lit_long(a), lit_long(b), lit_text("n")})),
              0);
  auto both = [&](int a, int b) {
    return bin(EXPR_AND, bin(EXPR_EQ, col(v, "B"), lit_long(b)), bin(EXPR_EQ, lit_long(a), col(v, "A")));
  };
  EXPECT_EQ(exec_update(0, v, zyn::ext::names({"N"}), zyn::ext::values({lit_text("x")}), both(1, 2)), 0);
  EXPECT_EQ(exec_delete(0, v, both(2, 1)), 0);
  EXPECT_EQ(exec_delete(0, v, both(2, 1)), DBI_W_END_FETCH);
  // The key's row that fails the rest of the condition stays, and so do the
  // rows behind it.
  EXPECT_EQ(exec_delete(0, v, bin(EXPR_AND, both(1, 1), bin(EXPR_EQ, col(v, "N"), lit_text("x")))),
            DBI_W_END_FETCH);
  auto rows = zyn::ext::rows(v);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(zyn::ext::column(rows, 1), (std::vector<std::string>{num(1), num(2), num(3), num(2)}));
  EXPECT_EQ(zyn::ext::column(rows, 2), (std::vector<std::string>{"n", "x", "n", "n"}));
  EXPECT_EQ(exec_update(0, v, zyn::ext::names({"N"}), zyn::ext::values({lit_text("y")}),
                        bin(EXPR_EQ, col(v, "A"), lit_long(1))),
            0);
  EXPECT_EQ(zyn::ext::column(zyn::ext::rows(v), 2), (std::vector<std::string>{"y", "y", "y", "n"}));
  EXPECT_EQ(exec_delete(0, v, bin(EXPR_EQ, col(v, "A"), lit_long(1))), 0);
  rows = zyn::ext::rows(v);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (Row{num(2), num(2), "n"}));
}

TEST_F(ExecWrite, KeptListsStayWithTheCaller) {
  LPST *cols = zyn::ext::names({"K", "NAME"});
  LPST *vals = zyn::ext::values({lit_long(1), lit_text("a")});
  EXPECT_EQ(exec_insert(1, td_, cols, vals), 0);
  EXPECT_EQ(exec_insert(1, td_, cols, vals), DBI_E_NO_DUP) << "the lists are still there";
  EXPRNODE *where = bin(EXPR_EQ, col(td_, "K"), lit_long(1));
  EXPECT_EQ(exec_delete(1, td_, where), 0);
  EXPECT_EQ(exec_delete(1, td_, where), DBI_W_END_FETCH);
  (void)lpstds(cols);
  zyn::ext::drop_values(vals);
  zyn::ext::drop(where);
}

// ---- transactions -----------------------------------------------------

TEST_F(ExecWrite, InATransactionTheTableStaysOpenAndAFailureMarksTheTransaction) {
  fill({1});
  Eflg_transact = 1;
  EXPECT_EQ(insert(2, "b"), 0);
  ISAMDB *open = isam_find_open(tab_file(&td_->ts));
  ASSERT_NE(open, nullptr) << "kept open until the transaction ends";
  void *data = nullptr;
  ASSERT_EQ(lphtge(Ep_htb_trans, tab_file(&td_->ts), &data, nullptr), 0);
  EXPECT_EQ(static_cast<TRANSENTRY *>(data)->p_db, open);
  EXPECT_EQ(static_cast<TRANSENTRY *>(data)->l_rc, 0);
  // No row to delete is not a failure of the transaction.
  EXPECT_EQ(exec_delete(0, td_, bin(EXPR_EQ, col(td_, "K"), lit_long(9))), DBI_W_END_FETCH);
  EXPECT_EQ(Eflg_trans_err, 0);
  EXPECT_EQ(insert(2, "dup"), DBI_E_NO_DUP);
  EXPECT_EQ(Eflg_trans_err, 1);
  EXPECT_EQ(static_cast<TRANSENTRY *>(data)->l_rc, DBI_E_NO_DUP);
  // Every later statement fails at once.
  EXPECT_EQ(insert(3, "c"), DBI_E_TRANSERR);
  EXPECT_EQ(exec_delete(0, td_, nullptr), DBI_E_TRANSERR);
  EXPECT_EQ(exec_update(0, td_, zyn::ext::names({"NAME"}), zyn::ext::values({lit_text("z")}), nullptr), DBI_E_TRANSERR);
  end_transaction();
  EXPECT_EQ(keys(), nums({1, 2}));
}

// Inside a transaction the table stays open and its descriptor's match with
// the files is checked once; another descriptor of the table whose columns
// differ from the files is still refused (99), as it is outside one.
TEST_F(ExecWrite, ADescriptorThatDoesNotMatchTheFilesIsRefusedAlsoAfterOneThatDid) {
  TABDESC other = *td_;
  std::vector<COLDESC *> cols(td_->pp_cols, td_->pp_cols + td_->i_col_num);
  COLDESC renamed = *td_->pp_cols[1];
  std::snprintf(renamed.s_colname, sizeof renamed.s_colname, "%s", "NOMEN");
  cols[1] = &renamed;
  other.pp_cols = cols.data();
  auto insert_with = [](TABDESC *td, int k) {
    return exec_insert(0, td, zyn::ext::names({"K", "AMT"}), zyn::ext::values({lit_long(k), zyn::ext::lit_float(1.0f)}));
  };
  EXPECT_EQ(insert_with(&other, 1), RC_INTERNAL_ERROR);
  Eflg_transact = 1;
  EXPECT_EQ(insert_with(td_, 2), 0);
  EXPECT_EQ(insert_with(td_, 3), 0);
  EXPECT_EQ(insert_with(&other, 4), RC_INTERNAL_ERROR);
  end_transaction();
  EXPECT_EQ(keys(), nums({2, 3}));
}

}  // namespace
