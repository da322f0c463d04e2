// Tests of prepared statements and SELECT scans: select lists, WHERE,
// positioning on a key, sort indexes for ORDER BY, the limits of the bind
// areas, and how a scan keeps its table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/db/exec.h"
#include "core/db/exec_testutil.h"

using ext::bin;
using ext::col;
using ext::lit_long;
using ext::lit_text;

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
    r.p_cd = ext::coldesc(td, c);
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
    ASSERT_EQ(exec_insert(0, td_, ext::names({"K", "GRP", "NAME"}),
                          ext::values({lit_long(k), ext::lit_short(static_cast<int16_t>(grp)), lit_text(name)})),
              0);
  }
  std::vector<std::string> index_names() {
    std::vector<std::string> out;
    ISAMDB *db = nullptr;
    EXPECT_EQ(open_table(&td_->ts, &db), 0);
    for (const char *const *n = igetidxnames(db); n != nullptr && *n != nullptr; ++n) out.emplace_back(*n);
    (void)release_table(db, 0x11);
    return out;
  }

  ext::Db db_;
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
  Query q(td_, select_list(td_, {"K"}), bin(EXPR_EQ, col(td_, "K"), ext::param(&in)), nullptr, 1);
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
  ASSERT_EQ(exec_insert(0, td_, ext::names({"K"}), ext::values({lit_long(1)})), 0);
  Query q(td_, nullptr, nullptr);
  EXPECT_EQ(q.all(), (Rows{{"1", "NULL", ""}}));
}

// ---- limits of the bind areas ------------------------------------------

TEST_F(ExecSelect, MoreThanThirtyParametersOrColumnsAreRefused) {
  STMT st{};
  EXPECT_EQ(build_stmt(STMT_DELETE, 30, td_, nullptr, nullptr, nullptr, nullptr, &st), 0);
  EXPECT_EQ(build_stmt(STMT_DELETE, 31, td_, nullptr, nullptr, nullptr, nullptr, &st), RC_INTERNAL_ERROR);
  std::vector<ext::ColSpec> cols31;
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
  ASSERT_EQ(exec_insert(0, wide, ext::names({"C0"}), ext::values({lit_long(1)})), 0);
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
  std::vector<ext::ColSpec> cols30;
  std::vector<std::string> names;
  for (int i = 0; i < 30; ++i) names.push_back("C" + std::to_string(i));
  for (int i = 0; i < 30; ++i) cols30.push_back({names[static_cast<size_t>(i)].c_str(), COL_SMALLINT, 0});
  TABDESC *wide = db_.table("WIDE", cols30, {"C0"});
  ASSERT_NE(wide, nullptr);
  ASSERT_EQ(exec_insert(0, wide, ext::names({"C0", "C29"}), ext::values({lit_long(1), lit_long(29)})), 0);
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
  ASSERT_EQ(exec_update(0, td_, ext::names({"NAME"}), ext::values({lit_text("y")}),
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

}  // namespace
