// Tests of prepared statements and SELECT scans: select lists, WHERE,
// positioning on a key, sort indexes for ORDER BY, the limits of the bind
// areas, how a scan keeps its table (shared for readers under SharedReads,
// exclusively in a transaction), and how each scan keeps its own place
// while other scans and statements work on the same table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/db/exec.h"
#include "core/db/exec_testutil.h"
#include "core/db/sqlif_int.h"
#include "tests/core/db/isam_fixture.h"

using zyn::ext::bin;
using zyn::ext::col;
using zyn::ext::lit_long;
using zyn::ext::lit_text;

namespace {

std::string show(const VALUE &v) {
  if (v.i_null != 0) return "NULL";
  switch (v.i_type) {
    case VAL_TEXT: return v.u.p_text;
    case VAL_LONG: return std::to_string(v.u.l_long);
    case VAL_SHORT: return std::to_string(v.u.s_short);
    case VAL_FLOAT: return std::to_string(v.u.f_float);
    default: return "?";
  }
}

LPST *order(std::initializer_list<std::pair<const char *, int>> items) {
  LPST *l = nullptr;
  (void)lpstcs(&l);
  for (const auto &[name, asc] : items) {
    ORDERITEM it{};
    std::snprintf(it.col.s_colname, sizeof it.col.s_colname, "%s", name);
    it.i_asc = static_cast<int16_t>(asc);
    (void)lpstqu(l, &it, sizeof it);
  }
  return l;
}

LPST *select_list(TABDESC *td, std::initializer_list<const char *> cols) {
  LPST *l = nullptr;
  (void)lpstcs(&l);
  for (const char *c : cols) {
    COLREF r{};
    r.p_cd = zyn::ext::coldesc(td, c);
    std::snprintf(r.s_colname, sizeof r.s_colname, "%s", c);
    (void)lpstqu(l, &r, sizeof r);
  }
  return l;
}

// A prepared SELECT with its cursor and output area.
struct Query {
  STMT st{};
  CURSOR cur{};
  std::unique_ptr<SQLDA> out = std::make_unique<SQLDA>();
  int rc = -1;

  Query(TABDESC *td, LPST *sel, EXPRNODE *where, LPST *ord = nullptr, int16_t nparams = 0) {
    rc = build_stmt(STMT_SELECT, nparams, td, sel, nullptr, where, ord, &st);
    cur.p_stmt = &st;
    cur.i_asc = 1;
    if (ord != nullptr && ord->l_count > 0) {
      void *d = nullptr;
      (void)lpst_top(ord, &d, nullptr);
      cur.i_asc = static_cast<ORDERITEM *>(d)->i_asc;
    }
    out->i_cap = SQLDA_MAX;
  }
  ~Query() {
    if (cur.F_db != nullptr) (void)close_select_scan(&cur, 0);
    (void)free_stmt_parts(&st);
  }
  // Every matching row, each as the texts of its select columns.
  std::vector<std::vector<std::string>> all() {
    std::vector<std::vector<std::string>> rows;
    EXPECT_EQ(open_select_scan(&cur), 0);
    int r = 0;
    while ((r = fetch_row(&cur, out.get())) == 0) {
      std::vector<std::string> row;
      for (int i = 0; i < out->i_count; ++i) row.push_back(show(out->sqlvar[i]));
      rows.push_back(row);
    }
    EXPECT_EQ(r, DBI_W_END_FETCH);
    EXPECT_EQ(close_select_scan(&cur, r), 0);
    return rows;
  }
};

class ExecSelect : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db_.ok());
    td_ = db_.table("T", {{"K", COL_INTEGER, 0}, {"GRP", COL_SMALLINT, 0}, {"NAME", COL_CHAR, 8}}, {"K"});
    ASSERT_NE(td_, nullptr);
  }
  void add(int k, int grp, const char *name) {
    ASSERT_EQ(exec_insert(0, td_, zyn::ext::names({"K", "GRP", "NAME"}),
                          zyn::ext::values({lit_long(k), zyn::ext::lit_short(static_cast<int16_t>(grp)), lit_text(name)})),
              0);
  }
  std::vector<std::string> index_names(TABDESC *td = nullptr) {
    std::vector<std::string> out;
    ISAMDB *db = nullptr;
    EXPECT_EQ(open_table(&(td != nullptr ? td : td_)->ts, &db), 0);
    for (const char *const *n = igetidxnames(db); n != nullptr && *n != nullptr; ++n) out.emplace_back(*n);
    (void)release_table(db, 0x11);
    return out;
  }

  zyn::ext::Db db_;
  TABDESC *td_ = nullptr;
};

using Rows = std::vector<std::vector<std::string>>;

TEST_F(ExecSelect, SelectStarGivesEveryColumnInPrimaryOrder) {
  add(2, 1, "b");
  add(1, 1, "a");
  Query q(td_, nullptr, nullptr);
  ASSERT_EQ(q.rc, 0);
  EXPECT_STREQ(q.st.s_index, "PRIMARY");
  EXPECT_EQ(q.all(), (Rows{{"1", "1", "a"}, {"2", "1", "b"}}));
  EXPECT_EQ(isam_find_open(tab_file(&td_->ts)), nullptr) << "released at the close";
}

TEST_F(ExecSelect, WhereAndSelectListChooseRowsAndColumns) {
  for (int k = 1; k <= 6; ++k) add(k, k % 2, ("n" + std::to_string(k)).c_str());
  Query q(td_, select_list(td_, {"NAME", "K"}), bin(EXPR_EQ, col(td_, "GRP"), lit_long(0)));
  ASSERT_EQ(q.rc, 0);
  EXPECT_EQ(q.all(), (Rows{{"n2", "2"}, {"n4", "4"}, {"n6", "6"}}));
}

TEST_F(ExecSelect, GetByKeyThroughAParameterFindsTheRowAndStops) {
  for (int k = 1; k <= 50; ++k) add(k, 0, "x");
  VALUE in{};
  in.i_type = VAL_LONG;
  Query q(td_, select_list(td_, {"K"}), bin(EXPR_EQ, col(td_, "K"), zyn::ext::param(&in)), nullptr, 1);
  ASSERT_EQ(q.rc, 0);
  for (int k : {1, 17, 50}) {
    in.u.l_long = k;
    EXPECT_EQ(q.all(), (Rows{{std::to_string(k)}}));
  }
  in.u.l_long = 51;
  EXPECT_TRUE(q.all().empty());
}

TEST_F(ExecSelect, OrderByAscendingAndDescendingWithEqualKeys) {
  // GRP values 2, 1, 2, 1, 2 for keys 1..5.
  for (int k = 1; k <= 5; ++k) add(k, k % 2 == 0 ? 1 : 2, ("n" + std::to_string(k)).c_str());
  Query up(td_, select_list(td_, {"GRP", "K"}), nullptr, order({{"GRP", 1}}));
  ASSERT_EQ(up.rc, 0);
  const Rows asc = up.all();
  Query down(td_, select_list(td_, {"GRP", "K"}), nullptr, order({{"GRP", 0}}));
  ASSERT_EQ(down.rc, 0);
  const Rows desc = down.all();
  ASSERT_EQ(asc.size(), 5u);
  EXPECT_EQ(asc[0][0], "1");
  EXPECT_EQ(asc[1][0], "1");
  EXPECT_EQ(asc[2][0], "2");
  EXPECT_EQ(asc[4][0], "2");
  // Equal keys come in one fixed order, which the descending scan reverses.
  EXPECT_EQ(desc, Rows(asc.rbegin(), asc.rend()));
}

TEST_F(ExecSelect, OrderByOverTwoColumnsAndWhere) {
  add(1, 2, "b");
  add(2, 1, "z");
  add(3, 2, "a");
  add(4, 1, "y");
  Query q(td_, select_list(td_, {"K"}), bin(EXPR_NE, col(td_, "K"), lit_long(4)), order({{"GRP", 0}, {"NAME", 0}}));
  ASSERT_EQ(q.rc, 0);
  EXPECT_EQ(q.all(), (Rows{{"1"}, {"3"}, {"2"}}));
}

TEST_F(ExecSelect, TheSameOrderByReusesItsSortIndexAndDifferentListsDoNot) {
  add(1, 5, "b");
  add(2, 4, "a");
  {
    Query q(td_, nullptr, nullptr, order({{"GRP", 1}}));
    ASSERT_EQ(q.rc, 0);
    EXPECT_STREQ(q.st.s_index, "S1A");
  }
  const auto after_first = index_names();
  {
    Query q(td_, nullptr, nullptr, order({{"GRP", 1}}));
    ASSERT_EQ(q.rc, 0);
  }
  EXPECT_EQ(index_names(), after_first) << "not built again";
  // K ascending and GRP descending would share one sort number; they get
  // their own indexes and their own orders.
  Query byk(td_, select_list(td_, {"K"}), nullptr, order({{"K", 1}}));
  Query bygrp(td_, select_list(td_, {"K"}), nullptr, order({{"GRP", 0}}));
  ASSERT_EQ(byk.rc, 0);
  ASSERT_EQ(bygrp.rc, 0);
  EXPECT_STRNE(byk.st.s_index, bygrp.st.s_index);
  EXPECT_EQ(byk.all(), (Rows{{"1"}, {"2"}}));
  EXPECT_EQ(bygrp.all(), (Rows{{"1"}, {"2"}}));
  add(3, 9, "c");  // a later insert is in the sort index
  EXPECT_EQ(bygrp.all(), (Rows{{"3"}, {"1"}, {"2"}}));
}

// An ascending ORDER BY over exactly PRIMARY's text key walks PRIMARY (the
// same entries, no sort index made); descending, or over a part of the key,
// it keeps its sort index, and both give the sort's order (letters without
// regard to case).
TEST_F(ExecSelect, OrderByTheWholeTextKeyWalksPrimary) {
  TABDESC *td = db_.table("C", {{"A", COL_CHAR, 4}, {"B", COL_CHAR, 4}, {"V", COL_INTEGER, 0}}, {"A", "B"});
  ASSERT_NE(td, nullptr);
  for (const char *a : {"b", "A", "aa", "C"}) {
    for (const char *b : {"y", "X"}) {
      ASSERT_EQ(exec_insert(0, td, zyn::ext::names({"A", "B"}), zyn::ext::values({lit_text(a), lit_text(b)})), 0);
    }
  }
  const auto before = index_names(td);
  Query whole(td, select_list(td, {"A", "B"}), nullptr, order({{"A", 1}, {"B", 1}}));
  ASSERT_EQ(whole.rc, 0);
  EXPECT_STREQ(whole.st.s_index, "PRIMARY");
  EXPECT_EQ(index_names(td), before) << "no sort index made";
  EXPECT_EQ(whole.all(),
            (Rows{{"A", "X"}, {"A", "y"}, {"aa", "X"}, {"aa", "y"}, {"b", "X"}, {"b", "y"}, {"C", "X"}, {"C", "y"}}));
  Query down(td, select_list(td, {"A", "B"}), nullptr, order({{"A", 0}, {"B", 0}}));
  ASSERT_EQ(down.rc, 0);
  EXPECT_STRNE(down.st.s_index, "PRIMARY");
  const Rows d = down.all();
  ASSERT_EQ(d.size(), 8u);
  EXPECT_EQ(d.front(), (std::vector<std::string>{"C", "y"}));
  EXPECT_EQ(d.back(), (std::vector<std::string>{"A", "X"}));
  Query part(td, select_list(td, {"A"}), nullptr, order({{"A", 1}}));
  ASSERT_EQ(part.rc, 0);
  EXPECT_STRNE(part.st.s_index, "PRIMARY");
}

// Number columns sort as numbers, both ways, in the sort index: negatives
// before zero before positives, the extremes of 32 and 16 bits included;
// NULL (an empty text) comes first ascending.
struct NumberOrder {
  const char *name;
  const char *column;  // of table N: I INTEGER, S SMALLINT, F FLOAT
  std::vector<const char *> ascending;  // the column's values as they come out ascending
};

std::ostream &operator<<(std::ostream &os, const NumberOrder &c) { return os << c.name; }

class OrderByNumbers : public ::testing::TestWithParam<NumberOrder> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db_.ok());
    td_ = db_.table("N",
                    {{"R", COL_INTEGER, 0},
                     {"I", COL_INTEGER, 0},
                     {"S", COL_SMALLINT, 0},
                     {"F", COL_FLOAT, 0},
                     {"DTDONE", COL_INTEGER, 0}},
                    {"R"});
    ASSERT_NE(td_, nullptr);
    // DTDONE: times as the 32 bits of unsigned seconds (2040 is negative).
    const struct {
      int32_t i;
      int16_t s;
      float f;
      uint32_t t;
    } rows[] = {{0, 0, 0.0f, 0u},
                {INT32_MAX, INT16_MAX, 1e10f, 4294967295u},
                {INT32_MIN, INT16_MIN, -1e10f, 1u},
                {-1, -1, -0.5f, 2208988800u},
                {2, 2, 3.25f, 1704067200u},
                {-2, -2, -2.5f, 2147483647u},
                {100, 100, 0.25f, 2240611200u},
                {-100, -100, -0.25f, 2147483648u}};
    int r = 0;
    for (const auto &row : rows) {
      ASSERT_EQ(exec_insert(0, td_, zyn::ext::names({"R", "I", "S", "F", "DTDONE"}),
                            zyn::ext::values({lit_long(++r), lit_long(row.i), zyn::ext::lit_short(row.s), zyn::ext::lit_float(row.f),
                                         lit_long(static_cast<int32_t>(row.t))})),
                0);
    }
    ASSERT_EQ(exec_insert(0, td_, zyn::ext::names({"R"}), zyn::ext::values({lit_long(++r)})), 0);  // NULLs
  }
  zyn::ext::Db db_;
  TABDESC *td_ = nullptr;
};

TEST_P(OrderByNumbers, SortAsNumbersBothWays) {
  const NumberOrder &c = GetParam();
  std::vector<std::string> want;
  for (const char *v : c.ascending) want.emplace_back(v);
  auto column = [&](int asc) {
    Query q(td_, select_list(td_, {c.column}), nullptr, order({{c.column, asc}}));
    EXPECT_EQ(q.rc, 0);
    std::vector<std::string> got;
    for (const auto &row : q.all()) got.push_back(row.at(0));
    return got;
  };
  EXPECT_EQ(column(1), want);
  EXPECT_EQ(column(0), std::vector<std::string>(want.rbegin(), want.rend()));
  // The index stands the table's changes: a row added later comes in its place.
  ASSERT_EQ(exec_insert(0, td_, zyn::ext::names({"R", "I", "S", "F", "DTDONE"}),
                        zyn::ext::values({lit_long(100), lit_long(-3), zyn::ext::lit_short(-3), zyn::ext::lit_float(-3.0f),
                                     lit_long(1704067199)})),
            0);
  const std::vector<std::string> again = column(1);
  ASSERT_EQ(again.size(), want.size() + 1);
  EXPECT_EQ(std::find(again.begin(), again.end(), want[3]) - again.begin(), 4) << "the row added comes before "
                                                                                << want[3];
}

INSTANTIATE_TEST_SUITE_P(
    Types, OrderByNumbers,
    ::testing::Values(NumberOrder{"Integer", "I", {"NULL", "-2147483648", "-100", "-2", "-1", "0", "2", "100", "2147483647"}},
                      NumberOrder{"Smallint", "S", {"NULL", "-32768", "-100", "-2", "-1", "0", "2", "100", "32767"}},
                      NumberOrder{"Float", "F",
                                  {"NULL", "-10000000000.000000",
                                   "-2.500000", "-0.500000", "-0.250000", "0.000000", "0.250000", "3.250000",
                                   "10000000000.000000"}},
                      // 1970 + 1 s, 2024, 2038-01-19 03:14:07 and the second after, 2040, 2041, 2106.
                      NumberOrder{"Time", "DTDONE",
                                  {"NULL", "0", "1", "1704067200", "2147483647", "-2147483648", "-2085978496",
                                   "-2054356096", "-1"}}),
    [](const ::testing::TestParamInfo<NumberOrder> &i) { return std::string(i.param.name); });

// A sort index made before numbers sorted as numbers (its key field ordered
// by the stored texts, "+" before "-") is not scanned: the statement that
// needs it makes it again, with the same name, and gives the right order.
TEST_F(ExecSelect, ASortIndexOfStoredTextsIsMadeAgain) {
  for (int32_t k : {0, INT32_MAX, INT32_MIN, -1, 7}) add(k, 1, "n");
  {
    ISAMDB *db = nullptr;
    ASSERT_EQ(open_table(&td_->ts, &db), 0);
    const char *text_order[] = {"K", nullptr};
    ASSERT_EQ(imkindex(db, "S0A", text_order), OK);
    ASSERT_EQ(release_table(db, 0x11), 0);
  }
  Query q(td_, select_list(td_, {"K"}), nullptr, order({{"K", 1}}));
  ASSERT_EQ(q.rc, 0);
  EXPECT_STREQ(q.st.s_index, "S0A");
  EXPECT_EQ(q.all(), (Rows{{"-2147483648"}, {"-1"}, {"0"}, {"7"}, {"2147483647"}}));
  ISAMDB *db = nullptr;
  ASSERT_EQ(open_table(&td_->ts, &db), 0);
  ISAMINDEX *idx = ihandle(db, "S0A");
  ASSERT_NE(idx, nullptr);
  const char *const *specs = igetidxfldspecs(db, idx);
  ASSERT_NE(specs, nullptr);
  EXPECT_STREQ(specs[0], "=IK");
  EXPECT_EQ(specs[1], nullptr);
  (void)release_table(db, 0x11);
  EXPECT_EQ(index_names().size(), 3u) << "the old index is gone, not kept beside the new one";
}

TEST_F(ExecSelect, OrderByRefusesQualifiedUnknownAndMixedColumns) {
  STMT st{};
  LPST *o = nullptr;
  (void)lpstcs(&o);
  ORDERITEM it{};
  std::snprintf(it.col.s_tabname, sizeof it.col.s_tabname, "T");
  std::snprintf(it.col.s_colname, sizeof it.col.s_colname, "K");
  it.i_asc = 1;
  (void)lpstqu(o, &it, sizeof it);
  EXPECT_EQ(build_stmt(STMT_SELECT, 0, td_, nullptr, nullptr, nullptr, o, &st), DBI_E_EXECERR);
  (void)lpstds(o);
  o = order({{"NOPE", 1}});
  EXPECT_EQ(build_stmt(STMT_SELECT, 0, td_, nullptr, nullptr, nullptr, o, &st), DBI_E_INV_COL_NAM);
  (void)lpstds(o);
  o = order({{"K", 1}, {"GRP", 0}});
  EXPECT_EQ(build_stmt(STMT_SELECT, 0, td_, nullptr, nullptr, nullptr, o, &st), DBI_E_EXECERR);
  (void)lpstds(o);
  EXPECT_EQ(index_names().size(), 2u) << "Physical Index and PRIMARY only";
}

TEST_F(ExecSelect, NullNumbersComeOutAsNullAndCharsAsText) {
  ASSERT_EQ(exec_insert(0, td_, zyn::ext::names({"K"}), zyn::ext::values({lit_long(1)})), 0);
  Query q(td_, nullptr, nullptr);
  EXPECT_EQ(q.all(), (Rows{{"1", "NULL", ""}}));
}

// ---- limits of the bind areas ------------------------------------------

TEST_F(ExecSelect, MoreThanThirtyParametersOrColumnsAreRefused) {
  STMT st{};
  EXPECT_EQ(build_stmt(STMT_DELETE, 30, td_, nullptr, nullptr, nullptr, nullptr, &st), 0);
  EXPECT_EQ(build_stmt(STMT_DELETE, 31, td_, nullptr, nullptr, nullptr, nullptr, &st), RC_INTERNAL_ERROR);
  std::vector<zyn::ext::ColSpec> cols31;
  std::vector<std::string> names;
  for (int i = 0; i < 31; ++i) names.push_back("C" + std::to_string(i));
  for (int i = 0; i < 31; ++i) cols31.push_back({names[static_cast<size_t>(i)].c_str(), COL_INTEGER, 0});
  TABDESC *wide = db_.table("WIDE", cols31, {"C0"});
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(build_stmt(STMT_SELECT, 0, wide, nullptr, nullptr, nullptr, nullptr, &st), RC_INTERNAL_ERROR)
      << "SELECT * of 31 columns";
  LPST *sel = nullptr;
  (void)lpstcs(&sel);
  for (int i = 0; i < 31; ++i) {
    COLREF r{};
    r.p_cd = wide->pp_cols[i];
    (void)lpstqu(sel, &r, sizeof r);
  }
  EXPECT_EQ(build_stmt(STMT_SELECT, 0, wide, sel, nullptr, nullptr, nullptr, &st), RC_INTERNAL_ERROR);
  // A statement with 31 columns, however it came about, never writes past
  // the 30 entries of an output area.
  ASSERT_EQ(exec_insert(0, wide, zyn::ext::names({"C0"}), zyn::ext::values({lit_long(1)})), 0);
  STMT forced{};
  forced.i_kind = STMT_SELECT;
  forced.p_td = wide;
  forced.p_cols = sel;
  std::snprintf(forced.s_index, sizeof forced.s_index, "PRIMARY");
  CURSOR cur{};
  cur.p_stmt = &forced;
  auto out = std::make_unique<SQLDA>();
  out->i_cap = SQLDA_MAX;
  ASSERT_EQ(open_select_scan(&cur), 0);
  EXPECT_EQ(fetch_row(&cur, out.get()), RC_INTERNAL_ERROR);
  EXPECT_EQ(close_select_scan(&cur, 0), 0);
  (void)lpstds(sel);
}

TEST_F(ExecSelect, ThirtySelectColumnsFitTheOutputArea) {
  std::vector<zyn::ext::ColSpec> cols30;
  std::vector<std::string> names;
  for (int i = 0; i < 30; ++i) names.push_back("C" + std::to_string(i));
  for (int i = 0; i < 30; ++i) cols30.push_back({names[static_cast<size_t>(i)].c_str(), COL_SMALLINT, 0});
  TABDESC *wide = db_.table("WIDE", cols30, {"C0"});
  ASSERT_NE(wide, nullptr);
  ASSERT_EQ(exec_insert(0, wide, zyn::ext::names({"C0", "C29"}), zyn::ext::values({lit_long(1), lit_long(29)})), 0);
  Query q(wide, nullptr, nullptr);
  ASSERT_EQ(q.rc, 0);
  const Rows rows = q.all();
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].size(), 30u);
  EXPECT_EQ(rows[0][0], "1");
  EXPECT_EQ(rows[0][29], "29");
}

// ---- how a scan keeps its table ------------------------------------------

TEST_F(ExecSelect, AStatementEndingOnTheSameTableDoesNotCloseAnOpenScan) {
  for (int k = 1; k <= 3; ++k) add(k, 10 + k, "x");
  // The scan runs on a sort index; the update below works through PRIMARY
  // and changes a row the scan has passed already.
  Query q(td_, select_list(td_, {"K"}), nullptr, order({{"GRP", 1}}));
  ASSERT_EQ(q.rc, 0);
  ASSERT_EQ(open_select_scan(&q.cur), 0);
  ASSERT_EQ(fetch_row(&q.cur, q.out.get()), 0);
  EXPECT_EQ(show(q.out->sqlvar[0]), "1");
  ASSERT_EQ(exec_update(0, td_, zyn::ext::names({"NAME"}), zyn::ext::values({lit_text("y")}),
                        bin(EXPR_EQ, col(td_, "K"), lit_long(1))),
            0);
  EXPECT_NE(isam_find_open(tab_file(&td_->ts)), nullptr) << "still open for the scan";
  ASSERT_EQ(fetch_row(&q.cur, q.out.get()), 0);
  EXPECT_EQ(show(q.out->sqlvar[0]), "2");
  ASSERT_EQ(fetch_row(&q.cur, q.out.get()), 0);
  EXPECT_EQ(show(q.out->sqlvar[0]), "3");
  EXPECT_EQ(close_select_scan(&q.cur, 0), 0);
  EXPECT_EQ(isam_find_open(tab_file(&td_->ts)), nullptr) << "released with the last scan";
  EXPECT_EQ(fetch_row(&q.cur, q.out.get()), RC_INTERNAL_ERROR) << "a closed cursor";
}

TEST_F(ExecSelect, InATransactionTheScanKeepsItsTableAndAFailedTransactionRefusesFetches) {
  add(1, 0, "x");
  Eflg_transact = 1;
  Query q(td_, nullptr, nullptr);
  ASSERT_EQ(open_select_scan(&q.cur), 0);
  EXPECT_EQ(fetch_row(&q.cur, q.out.get()), 0);
  EXPECT_EQ(fetch_row(&q.cur, q.out.get()), DBI_W_END_FETCH);
  EXPECT_EQ(close_select_scan(&q.cur, DBI_W_END_FETCH), 0);
  EXPECT_EQ(Eflg_trans_err, 0) << "the end of the rows is no failure";
  ISAMDB *open = isam_find_open(tab_file(&td_->ts));
  EXPECT_NE(open, nullptr);
  ASSERT_EQ(open_select_scan(&q.cur), 0);
  Eflg_trans_err = 1;
  EXPECT_EQ(fetch_row(&q.cur, q.out.get()), DBI_E_TRANSERR);
  EXPECT_EQ(close_select_scan(&q.cur, 0), 0);
  (void)release_table(open, 0x11);
}

// ---- shared reads -------------------------------------------------------------
//
// Under SharedReads a scan outside a transaction holds its table shared (so
// other processes read it at the same time); a transaction's scan, and every
// scan without the scope, hold it exclusively.

std::string data_file(const TABDESC *td) { return tab_file(&td->ts); }
EXPRNODE *key_is_one(TABDESC *td) { return bin(EXPR_EQ, col(td, "K"), lit_long(1)); }

TEST_F(ExecSelect, UnderSharedReadsAScanOutsideATransactionHoldsItsTableShared) {
  for (int k = 1; k <= 3; ++k) add(k, 4 - k, "x");
  struct Case {
    const char *name;
    bool scope;
    bool order_by;
    int lock;
  };
  for (const Case &c : {Case{"shared, primary", true, false, F_RDLCK}, Case{"shared, sort index", true, true, F_RDLCK},
                        Case{"without the scope", false, false, F_WRLCK}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<zyn::exec::SharedReads> scope;
    if (c.scope) scope = std::make_unique<zyn::exec::SharedReads>();
    Query q(td_, select_list(td_, {"K"}), nullptr, c.order_by ? order({{"GRP", 1}}) : nullptr);
    ASSERT_EQ(q.rc, 0);
    ASSERT_EQ(open_select_scan(&q.cur), 0);
    EXPECT_EQ(isam_is_shared(q.cur.F_db), c.lock == F_RDLCK ? 1 : 0);
    EXPECT_EQ(zyn::isamtest::lock_kind(data_file(td_)), c.lock);
    std::vector<std::string> got;
    while (fetch_row(&q.cur, q.out.get()) == 0) got.push_back(show(q.out->sqlvar[0]));
    const std::vector<std::string> want = c.order_by ? std::vector<std::string>{"3", "2", "1"}
                                                     : std::vector<std::string>{"1", "2", "3"};
    EXPECT_EQ(got, want);
    EXPECT_EQ(close_select_scan(&q.cur, DBI_W_END_FETCH), 0);
    EXPECT_EQ(isam_find_open(data_file(td_).c_str()), nullptr);
    EXPECT_EQ(zyn::isamtest::lock_kind(data_file(td_)), F_UNLCK);
  }
  // The sort index the shared scan needed was made (under the exclusive lock).
  const auto names = index_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "S1A"), names.end());
}

// While a shared scan holds the table, a change of it by this process is
// refused with 256322 and changes nothing; after the scan it goes through.
TEST_F(ExecSelect, AChangeWhileASharedScanHoldsTheTableIsRefused) {
  add(1, 0, "x");
  Query q(td_, select_list(td_, {"NAME"}), nullptr);
  {
    const zyn::exec::SharedReads scope;
    ASSERT_EQ(open_select_scan(&q.cur), 0);
  }
  ASSERT_EQ(isam_is_shared(q.cur.F_db), 1);
  EXPECT_EQ(exec_update(0, td_, zyn::ext::names({"NAME"}), zyn::ext::values({lit_text("y")}), key_is_one(td_)),
            DBI_E_TABLOCKED);
  EXPECT_EQ(exec_insert(0, td_, zyn::ext::names({"K", "GRP", "NAME"}),
                        zyn::ext::values({lit_long(2), zyn::ext::lit_short(0), lit_text("z")})),
            DBI_E_TABLOCKED);
  EXPECT_EQ(exec_delete(0, td_, key_is_one(td_)), DBI_E_TABLOCKED);
  ASSERT_EQ(fetch_row(&q.cur, q.out.get()), 0);
  EXPECT_EQ(show(q.out->sqlvar[0]), "x");
  EXPECT_EQ(close_select_scan(&q.cur, 0), 0);
  EXPECT_EQ(exec_update(0, td_, zyn::ext::names({"NAME"}), zyn::ext::values({lit_text("y")}), key_is_one(td_)), 0);
  Query after(td_, select_list(td_, {"NAME"}), nullptr);
  EXPECT_EQ(after.all(), (Rows{{"y"}}));
}

// A transaction that reads and then writes a table holds it exclusively from
// its SELECT on, under SharedReads too: no lock is ever changed from shared
// to exclusive.
TEST_F(ExecSelect, ATransactionsSelectThenUpdateHoldsTheTableExclusively) {
  add(1, 0, "x");
  const zyn::exec::SharedReads scope;
  ASSERT_EQ(zyn::sqlif::txn_begin(), 0);
  Query q(td_, select_list(td_, {"NAME"}), nullptr);
  ASSERT_EQ(open_select_scan(&q.cur), 0);
  EXPECT_EQ(isam_is_shared(q.cur.F_db), 0);
  EXPECT_EQ(zyn::isamtest::lock_kind(data_file(td_)), F_WRLCK);
  ASSERT_EQ(fetch_row(&q.cur, q.out.get()), 0);
  EXPECT_EQ(close_select_scan(&q.cur, 0), 0);
  EXPECT_EQ(exec_update(0, td_, zyn::ext::names({"NAME"}), zyn::ext::values({lit_text("t")}), key_is_one(td_)), 0);
  EXPECT_EQ(Eflg_trans_err, 0);
  EXPECT_NE(isam_find_open(data_file(td_).c_str()), nullptr) << "kept by the transaction";
  EXPECT_EQ(zyn::isamtest::lock_kind(data_file(td_)), F_WRLCK);
  EXPECT_EQ(zyn::sqlif::txn_end(zyn::sqlif::TxnEnd::kCommit), 0);
  EXPECT_EQ(isam_find_open(data_file(td_).c_str()), nullptr) << "released by the commit";
  Query after(td_, select_list(td_, {"NAME"}), nullptr);
  EXPECT_EQ(after.all(), (Rows{{"t"}}));
}

// ---- every scan keeps its own place ------------------------------------------
//
// A table is open once per process, so all statements on it share its index
// handles.  Each scan must still see every row once, in its order, however
// other scans and statements move the index between its fetches.

enum ScanKind { kPrimary, kSortUp, kSortDown };

const char *kind_name(int kind) {
  switch (kind) {
    case kPrimary: return "Primary";
    case kSortUp: return "OrderByGrp";
    default: return "OrderByGrpDesc";
  }
}

std::unique_ptr<Query> scan(TABDESC *td, int kind, EXPRNODE *where = nullptr, int16_t nparams = 0) {
  LPST *ord = kind == kPrimary ? nullptr : order({{"GRP", kind == kSortUp ? 1 : 0}});
  return std::make_unique<Query>(td, select_list(td, {"K", "GRP", "NAME"}), where, ord, nparams);
}

struct Fetched {
  int k;
  int grp;
  std::string name;
};

// The next row of an open scan; false at its end (or on a failure).
bool next(Query &q, Fetched &f) {
  const int r = fetch_row(&q.cur, q.out.get());
  if (r != 0) {
    EXPECT_EQ(r, DBI_W_END_FETCH);
    return false;
  }
  f.k = q.out->sqlvar[0].u.l_long;
  f.grp = q.out->sqlvar[1].u.s_short;
  f.name = q.out->sqlvar[2].u.p_text;
  return true;
}

std::vector<int> keys(const std::vector<Fetched> &rows) {
  std::vector<int> out;
  for (const auto &f : rows) out.push_back(f.k);
  return out;
}

// Every row once, and the rows in the scan's order: K ascending for PRIMARY,
// GRP ascending or descending for the sort index.
void expect_each_once_in_order(int kind, const std::vector<Fetched> &rows, std::vector<int> want) {
  std::vector<int> got = keys(rows);
  if (kind == kPrimary) {
    EXPECT_EQ(got, want);
    return;
  }
  for (size_t i = 1; i < rows.size(); ++i) {
    if (kind == kSortUp) {
      EXPECT_LE(rows[i - 1].grp, rows[i].grp) << "at " << i;
    } else {
      EXPECT_GE(rows[i - 1].grp, rows[i].grp) << "at " << i;
    }
  }
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

EXPRNODE *key_is(TABDESC *td, int k) { return bin(EXPR_EQ, col(td, "K"), lit_long(k)); }

class ScanInterleaving : public ExecSelect, public ::testing::WithParamInterface<int> {};

TEST_P(ScanInterleaving, TwoOpenScansOfOneTableEachSeeEveryRowOnceInOrder) {
  const int kind = GetParam();
  for (int k = 1; k <= 7; ++k) add(k, k % 3, "n");
  auto a = scan(td_, kind);
  auto b = scan(td_, kind);
  ASSERT_EQ(a->rc, 0);
  ASSERT_EQ(b->rc, 0);
  // The order of the scan's index, read straight from the ISAM layer.
  std::vector<int> want;
  for (const auto &text : zyn::ext::column(zyn::ext::rows(td_, a->st.s_index, kind == kSortDown), 0)) {
    want.push_back(std::stoi(text));
  }
  ASSERT_EQ(want.size(), 7u);
  ASSERT_EQ(open_select_scan(&a->cur), 0);
  ASSERT_EQ(open_select_scan(&b->cur), 0);
  std::vector<int> got_a, got_b;
  bool end_a = false, end_b = false;
  const std::string turns = "ababbaaabbbab";  // both at once, then runs of each
  for (size_t i = 0; (!end_a || !end_b) && i < 100; ++i) {
    const bool take_a = end_b || (!end_a && turns[i % turns.size()] == 'a');
    Query &q = take_a ? *a : *b;
    Fetched f{};
    if (next(q, f)) {
      (take_a ? got_a : got_b).push_back(f.k);
    } else {
      (take_a ? end_a : end_b) = true;
    }
  }
  EXPECT_EQ(got_a, want);
  EXPECT_EQ(got_b, want);
  EXPECT_EQ(fetch_row(&a->cur, a->out.get()), DBI_W_END_FETCH) << "an ended scan stays at its end";
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScanInterleaving, ::testing::Values(kPrimary, kSortUp, kSortDown),
                         [](const ::testing::TestParamInfo<int> &i) { return std::string(kind_name(i.param)); });

// Changes made between two fetches of a scan, after it returned K 1, 2 and
// 3 of the rows K 1..6 (all GRP 1, so the sort index holds one run of equal
// keys, in data-file order).  Numbers are stored as signed texts, so in key
// order +0 comes first and negative numbers come after the positive ones.
struct Change {
  const char *name;
  void (*apply)(TABDESC *td);
  std::vector<int> want;  // the K the scan returns in all, in key order
  bool primary_only;      // a key change: its place among equal sort keys is not fixed
};

void rename(TABDESC *td, int k, const char *name) {
  EXPECT_EQ(exec_update(0, td, zyn::ext::names({"NAME"}), zyn::ext::values({lit_text(name)}), k < 0 ? nullptr : key_is(td, k)),
            0);
}
void rekey(TABDESC *td, int from, int to) {
  EXPECT_EQ(exec_update(0, td, zyn::ext::names({"K"}), zyn::ext::values({lit_long(to)}), key_is(td, from)), 0);
}
void remove(TABDESC *td, int k) { EXPECT_EQ(exec_delete(0, td, k < 0 ? nullptr : key_is(td, k)), 0); }
void insert(TABDESC *td, int k, int grp) {
  EXPECT_EQ(exec_insert(0, td, zyn::ext::names({"K", "GRP", "NAME"}),
                        zyn::ext::values({lit_long(k), zyn::ext::lit_short(static_cast<int16_t>(grp)), lit_text("new")})),
            0);
}

const Change kChanges[] = {
    {"DeleteTheRowJustReturned", [](TABDESC *td) { remove(td, 3); }, {1, 2, 3, 4, 5, 6}, false},
    {"DeleteTheNextRow", [](TABDESC *td) { remove(td, 4); }, {1, 2, 3, 5, 6}, false},
    {"DeleteTheNextTwoRows", [](TABDESC *td) { remove(td, 4); remove(td, 5); }, {1, 2, 3, 6}, false},
    {"DeleteEveryRow", [](TABDESC *td) { remove(td, -1); }, {1, 2, 3}, false},
    {"RewriteTheRowJustReturnedInItsPlace", [](TABDESC *td) { rename(td, 3, "m"); }, {1, 2, 3, 4, 5, 6}, false},
    // A longer row no longer fits its slot and moves to the end of the file.
    {"MoveTheRowJustReturned", [](TABDESC *td) { rename(td, 3, "longer"); }, {1, 2, 3, 4, 5, 6}, false},
    {"MoveTheNextRow", [](TABDESC *td) { rename(td, 4, "longer"); }, {1, 2, 3, 4, 5, 6}, false},
    {"MoveEveryRow", [](TABDESC *td) { rename(td, -1, "longer"); }, {1, 2, 3, 4, 5, 6}, false},
    {"DeleteTheRowJustReturnedAndMoveTheNext",
     [](TABDESC *td) { remove(td, 3); rename(td, 4, "longer"); }, {1, 2, 3, 4, 5, 6}, false},
    {"InsertARowBehindThePlace", [](TABDESC *td) { insert(td, 10, 2); }, {1, 2, 3, 4, 5, 6, 10}, false},
    {"InsertARowInFrontOfThePlace", [](TABDESC *td) { insert(td, 0, 0); }, {1, 2, 3, 4, 5, 6}, false},
    {"GiveTheRowJustReturnedAKeyBehindThePlace", [](TABDESC *td) { rekey(td, 3, 20); }, {1, 2, 3, 4, 5, 6, 20},
     true},
    {"GiveTheNextRowAKeyInFrontOfThePlace", [](TABDESC *td) { rekey(td, 4, 0); }, {1, 2, 3, 5, 6}, true},
};

class ScanChanges : public ExecSelect, public ::testing::WithParamInterface<std::tuple<int, size_t>> {};

TEST_P(ScanChanges, RowsChangedBetweenFetchesAreSeenAsTheyAreThen) {
  const int kind = std::get<0>(GetParam());
  const Change &change = kChanges[std::get<1>(GetParam())];
  for (int k = 1; k <= 6; ++k) add(k, 1, "n");
  auto q = scan(td_, kind);
  ASSERT_EQ(q->rc, 0);
  ASSERT_EQ(open_select_scan(&q->cur), 0);
  std::vector<Fetched> got;
  Fetched f{};
  for (int i = 0; i < 3 && next(*q, f); ++i) got.push_back(f);
  ASSERT_EQ(keys(got), (std::vector<int>{1, 2, 3}));
  change.apply(td_);
  size_t before = got.size();
  while (got.size() < 20 && next(*q, f)) got.push_back(f);
  expect_each_once_in_order(kind, got, change.want);
  // Rows after the change come with their values of then.
  std::map<int, std::string> now;
  for (const auto &r : zyn::ext::rows(td_)) now[std::stoi(r[0])] = r[2];
  for (; before < got.size(); ++before) EXPECT_EQ(got[before].name, now[got[before].k]) << got[before].k;
}

std::vector<size_t> change_cases(bool sort_index) {
  std::vector<size_t> out;
  for (size_t i = 0; i < std::size(kChanges); ++i) {
    if (!sort_index || !kChanges[i].primary_only) out.push_back(i);
  }
  return out;
}

std::string change_name(const ::testing::TestParamInfo<std::tuple<int, size_t>> &i) {
  return std::string(kind_name(std::get<0>(i.param))) + "_" + kChanges[std::get<1>(i.param)].name;
}

INSTANTIATE_TEST_SUITE_P(Primary, ScanChanges,
                         ::testing::Combine(::testing::Values(kPrimary), ::testing::ValuesIn(change_cases(false))),
                         change_name);
// Where a row with a new key lands in a run of equal sort keys depends on
// the space the data file has free, so those cases run on PRIMARY only.
INSTANTIATE_TEST_SUITE_P(SortIndex, ScanChanges,
                         ::testing::Combine(::testing::Values(kSortUp), ::testing::ValuesIn(change_cases(true))),
                         change_name);

// A row whose condition cannot be evaluated fails its fetch; the next fetch
// goes on behind it.
TEST_F(ExecSelect, ARowWhoseConditionFailsIsPassedByTheNextFetch) {
  add(1, 1, "a");
  add(2, 0, "b");
  add(3, 1, "c");
  auto q = scan(td_, kPrimary, bin(EXPR_GE, bin(EXPR_DIV, col(td_, "K"), col(td_, "GRP")), lit_long(1)));
  ASSERT_EQ(q->rc, 0);
  ASSERT_EQ(open_select_scan(&q->cur), 0);
  Fetched f{};
  ASSERT_TRUE(next(*q, f));
  EXPECT_EQ(f.k, 1);
  EXPECT_EQ(fetch_row(&q->cur, q->out.get()), RC_INTERNAL_ERROR) << "2 / 0";
  ASSERT_TRUE(next(*q, f));
  EXPECT_EQ(f.k, 3);
  EXPECT_FALSE(next(*q, f));
}

// The pattern of the table modules: a loop over a scan that looks each row
// up by key through a second cursor on the same table and updates it by key,
// which moves the row to the end of the data file.
class ScanLoop : public ExecSelect, public ::testing::WithParamInterface<int> {};

TEST_P(ScanLoop, LookUpAndUpdateByKeyInsideTheLoopLeaveTheScanItsPlace) {
  const int kind = GetParam();
  for (int k = 1; k <= 9; ++k) add(k, k % 3, "n");
  auto outer = scan(td_, kind);
  ASSERT_EQ(outer->rc, 0);
  VALUE key{};
  key.i_type = VAL_LONG;
  auto inner = scan(td_, kPrimary, bin(EXPR_EQ, col(td_, "K"), zyn::ext::param(&key)), 1);
  ASSERT_EQ(inner->rc, 0);
  ASSERT_EQ(open_select_scan(&outer->cur), 0);
  std::vector<Fetched> got;
  Fetched f{};
  while (got.size() < 30 && next(*outer, f)) {
    got.push_back(f);
    key.u.l_long = f.k;
    ASSERT_EQ(open_select_scan(&inner->cur), 0);
    Fetched g{};
    ASSERT_TRUE(next(*inner, g));
    EXPECT_EQ(g.k, f.k);
    EXPECT_FALSE(next(*inner, g)) << "one row per key";
    ASSERT_EQ(close_select_scan(&inner->cur, DBI_W_END_FETCH), 0);
    rename(td_, f.k, ("seen" + std::to_string(f.k)).c_str());
  }
  expect_each_once_in_order(kind, got, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  for (const auto &r : got) EXPECT_EQ(r.name, "n") << r.k << " came only before its update";
  for (const auto &r : zyn::ext::rows(td_)) EXPECT_EQ(r[2], "seen" + std::to_string(std::stoi(r[0])));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScanLoop, ::testing::Values(kPrimary, kSortUp, kSortDown),
                         [](const ::testing::TestParamInfo<int> &i) { return std::string(kind_name(i.param)); });

}  // namespace
