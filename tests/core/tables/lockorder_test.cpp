// The global lock order of the tables: every table of the schema has one
// place in it and the catalogue is last; a take locks the tables it is given
// in that order whatever order they come in, costs nothing for a table held
// already, refuses outside a transaction and for a table the order does not
// name; the take of every table locks them all in order.
#include "core/tables/lockorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/admin/schema.h"
#include "core/db/catalog.h"
#include "core/db/sqlfront.h"
#include "core/db/sqlif_locktrace.h"
#include "core/db/txguard.h"
#include "core/tables/kt.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "core/tables/vd.h"
#include "tests/core/tables/tab_fixture.h"

namespace {

using zyn::tabtest::in_child;
using zyn::sql::TxGuard;

std::vector<std::string> order() {
  std::vector<std::string> out;
  for (int r = 0; tab_lock_table(r) != nullptr; ++r) out.push_back(tab_lock_table(r));
  return out;
}

// The edges the capture kept, as "held>taken", without the catalogue reads.
std::vector<std::string> edges() {
  std::vector<std::string> out;
  for (const zyn::sqlif::LockEdge &e : zyn::sqlif::lock_trace_take())
    if (e.taken != "SYSCATLG" && e.taken != "SYSCOLS") out.push_back(e.held + ">" + e.taken);
  return out;
}

TEST(LockOrder, NamesEveryTableOfTheSchemaOnceAndTheCatalogueLast) {
  const std::vector<std::string> o = order();
  EXPECT_EQ(std::set<std::string>(o.begin(), o.end()).size(), o.size());
  for (const zyn::adm::SchemaTable &t : zyn::adm::schema_tables()) EXPECT_GE(tab_lock_rank(t.name), 0) << t.name;
  EXPECT_EQ(o.size(), zyn::adm::schema_tables().size() + 2);
  ASSERT_GE(o.size(), 2u);
  EXPECT_EQ(o[o.size() - 2], "SYSCATLG");
  EXPECT_EQ(o.back(), "SYSCOLS");
  for (int r = 0; r < static_cast<int>(o.size()); ++r) EXPECT_EQ(tab_lock_rank(o[r].c_str()), r);
  EXPECT_EQ(tab_lock_rank("XX"), -1);
  EXPECT_EQ(tab_lock_rank(nullptr), -1);
  EXPECT_EQ(tab_lock_table(-1), nullptr);
}

// What the road's transactions rely on, pair by pair.
TEST(LockOrder, KeepsTheRoadsPairsInOrder) {
  const char *pairs[][2] = {{"SE", "VD"}, {"VD", "IE"}, {"IE", "BT"}, {"BT", "ET"}, {"SK", "ET"}, {"IZ", "ET"},
                            {"ET", "KT"}, {"SE", "KT"}, {"EC", "KT"}, {"FK", "KT"}, {"KT", "RI"}, {"KT", "LC"},
                            {"RI", "LC"}, {"LC", "LT"}, {"LC", "LM"}, {"PT", "RI"}, {"NK", "AV"}, {"AV", "RI"}};
  for (const auto &p : pairs) EXPECT_LT(tab_lock_rank(p[0]), tab_lock_rank(p[1])) << p[0] << " before " << p[1];
}

class LockOrderDb : public zyn::tabtest::TabTest {};

// SE, VD, SK and KT (no other table of the order).
void make_tables() { ASSERT_EQ(createSEtable() | createVDtable() | createSKtable() | createKTtable(), 0); }

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(LockOrderDb, TakeLocksInTheGlobalOrderWhateverTheArgumentOrder) {
  in_child([] {
    make_tables();
    zyn::sqlif::lock_trace_capture(true);
    TxGuard tx;
    ASSERT_EQ(zyn::tabfw::take_in_order({"KT", "VD", "SE"}), 0);
    const std::vector<std::string> got = edges();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "SE>VD");  // VD while SE is held, KT while both are
    EXPECT_EQ(sorted({got[1], got[2]}), (std::vector<std::string>{"SE>KT", "VD>KT"}));
    KTelem kt{};
    (void)getKTStatusByCn(1, &kt);  // held already: no lock, no edge
    ASSERT_EQ(zyn::tabfw::take_in_order({"SE"}), 0);
    EXPECT_TRUE(edges().empty());
    EXPECT_EQ(tx.commit(), 0);
  });
}

TEST_F(LockOrderDb, TakeOutsideATransactionLocksNothing) {
  in_child([] {
    make_tables();
    zyn::sqlif::lock_trace_capture(true);
    EXPECT_EQ(zyn::tabfw::take_in_order({"SE", "KT"}), LPDBI_E_AUTOCOMMIT_ON);
    TxGuard tx;
    KTelem kt{};
    (void)getKTStatusByCn(1, &kt);  // the first table of the transaction
    EXPECT_TRUE(edges().empty());
  });
}

struct Refused {
  const char *name;
  std::vector<const char *> tables;
};

class LockOrderRefused : public zyn::tabtest::TabTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(LockOrderRefused, BeforeAnyLock) {
  const std::vector<const char *> tables = GetParam().tables;
  in_child([tables] {
    make_tables();
    zyn::sqlif::lock_trace_capture(true);
    TxGuard tx;
    EXPECT_EQ(tab_take_in_order(tables.data(), static_cast<int>(tables.size())), DBI_E_TABLE_NOT_EXIST);
    KTelem kt{};
    (void)getKTStatusByCn(1, &kt);
    // Nothing was taken before the refusal but tables of lower rank.
    for (const std::string &e : edges()) EXPECT_LT(tab_lock_rank(e.substr(0, e.find('>')).c_str()), tab_lock_rank("QS")) << e;
  });
}

INSTANTIATE_TEST_SUITE_P(Tables, LockOrderRefused,
                         ::testing::Values(Refused{"NotInTheOrder", {"SE", "XX", "KT"}},
                                           Refused{"NoName", {"SE", nullptr}},
                                           Refused{"NotInTheDatabase", {"QS", "SE", "KT"}}),
                         [](const ::testing::TestParamInfo<Refused> &i) { return std::string(i.param.name); });

TEST_F(LockOrderDb, TakeOfEveryTableSkipsTheMissingAndLocksTheRestInOrder) {
  in_child([] {
    make_tables();
    zyn::sqlif::lock_trace_capture(true);
    TxGuard tx;
    ASSERT_EQ(zyn::tabfw::take_all_tables(), 0);
    const std::vector<std::string> got = edges();
    EXPECT_EQ(sorted(got), (std::vector<std::string>{"SE>KT", "SE>SK", "SE>VD", "SK>KT", "VD>KT", "VD>SK"}));
    for (const std::string &e : got) {
      const size_t gt = e.find('>');
      EXPECT_LT(tab_lock_rank(e.substr(0, gt).c_str()), tab_lock_rank(e.substr(gt + 1).c_str())) << e;
    }
    EXPECT_EQ(tx.commit(), 0);
  });
}

}  // namespace
