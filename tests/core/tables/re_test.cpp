// Tests of the receive-entry module RE: the conformance table, the
// per-process cache, the flush bit 0x4000 in the monitor rows of the
// running-instance table, and a monitor's cache that reloads when another
// process has changed the table.
#include "core/tables/re.h"

#include <gtest/gtest.h>

#include <string>

#include "core/db/sqlutil.h"
#include "core/tables/ri.h"
#include "tests/core/tables/rows_util.h"
#include "tests/core/tables/tab_conformance.h"
#include "tests/core/tables/tab_fixture.h"

namespace {

using zyn::rowtest::put;

REelem rule(int32_t cn, const std::string &vdsn = "PAY*") {
  REelem r{};
  r.CN = cn;
  put(r.UIDLOCAL, "grace");
  put(r.VDSN, vdsn);
  put(r.UIDSENDER, "*");
  put(r.SIDSENDER, "*");
  put(r.DSNLOCAL, "/home/grace/pay.txt");
  put(r.REPLACE, "J");
  put(r.DISP, "K");
  put(r.UIDCREATOR, "admin");
  put(r.ACCTRECVR, "acct");
  return r;
}

zyn::tabtest::Case re_case() {
  const auto row = [](int k, const std::string &date) {
    REelem r = rule(k);
    put(r.DTLASTUSED, date);
    return r;
  };
  const auto touch = [](int k) {
    REelem r{};
    r.CN = k;
    put(r.DTLASTUSED, "2024/09/09 09:09:09");
    return updREDtlastused(&r);
  };
  return zyn::tabtest::keyed(tabcols::kRE, createREtable, +row, insREelem, getREelemByCn,
                             zyn::tabtest::list_of(getREelemList), delREelem, "CN", "DTLASTUSED")
      .updating(touch, DBI_W_END_FETCH);  // executor form
}

class ReTest : public zyn::tabtest::TabTest {};

TEST_F(ReTest, Conformance) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createRItable(), 0);
    zyn::tabtest::check_module(re_case());
  });
}

TEST_F(ReTest, CacheOfAnEmptyTable) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createRItable(), 0);
    ASSERT_EQ(createREtable(), 0);
    REelem r = rule(99);
    EXPECT_EQ(getRErem(&r), RPDSQL_NO_ROW);
    REelem again = rule(99);
    EXPECT_EQ(getRErem(&again), 0);
    EXPECT_EQ(again.CN, 0) << "a cleared record";
    EXPECT_STREQ(again.VDSN, "");
    EXPECT_EQ(again.next, nullptr);
    EXPECT_EQ(freeRErem(), 0);
    EXPECT_EQ(freeRErem(), 0) << "nothing cached: nothing happens";
  });
}

TEST_F(ReTest, CacheHandsOutCopiesOfOneHead) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createRItable(), 0);
    ASSERT_EQ(createREtable(), 0);
    for (int cn : {1, 2, 3}) {
      REelem r = rule(cn);
      ASSERT_EQ(insREelem(&r), 0);
    }
    REelem a{}, b{};
    ASSERT_EQ(getRErem(&a), 0);
    ASSERT_EQ(getRErem(&b), 0);
    EXPECT_EQ(a.CN, b.CN);
    EXPECT_NE(a.next, nullptr);
    EXPECT_EQ(a.next, b.next) << "the chain belongs to the cache";
    EXPECT_EQ(zyn::rowtest::chain_length(0, a), 3);

    // This process's own insert drops its cache.
    REelem r = rule(4);
    ASSERT_EQ(insREelem(&r), 0);
    REelem c{};
    ASSERT_EQ(getRErem(&c), 0);
    EXPECT_EQ(zyn::rowtest::chain_length(0, c), 4);
    ASSERT_EQ(delREelem(1), 0);
    ASSERT_EQ(getRErem(&c), 0);
    EXPECT_EQ(zyn::rowtest::chain_length(0, c), 3);
    EXPECT_EQ(freeRErem(), 0);
  });
}

TEST_F(ReTest, WritesSetTheBitInMonitorRowsOnly) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createRItable(), 0);
    ASSERT_EQ(createREtable(), 0);
    ASSERT_EQ(zyn::rowtest::add_ri(11, "M", 0x0004), 0);
    ASSERT_EQ(zyn::rowtest::add_ri(12, "M", 0), 0);
    ASSERT_EQ(zyn::rowtest::add_ri(13, "C", 0), 0);
    REelem r = rule(1);
    ASSERT_EQ(insREelem(&r), 0);
    EXPECT_EQ(zyn::rowtest::ri_bits(11), 0x4004) << "other bits unchanged";
    EXPECT_EQ(zyn::rowtest::ri_bits(12), 0x4000);
    EXPECT_EQ(zyn::rowtest::ri_bits(13), 0) << "rows of other types are untouched";

    RIelem clear{};
    clear.ZYNID = 12;
    ASSERT_EQ(updRIFlgflush(&clear), 0);
    REelem u{};
    u.CN = 1;
    put(u.DTLASTUSED, "2024/09/09 09:09:09");
    ASSERT_EQ(updREDtlastused(&u), 0);
    EXPECT_EQ(zyn::rowtest::ri_bits(12), 0) << "the stamp update sets no bit";

    EXPECT_EQ(delREelem(1), 0);
    EXPECT_EQ(zyn::rowtest::ri_bits(12), 0x4000);
    EXPECT_EQ(delREelem(1), DBI_W_END_FETCH);
  });
  EXPECT_EQ(trace_count("flushRErem updRI1 11"), 3) << "insert, delete, delete of the missing row";
  EXPECT_EQ(trace_count("delREelem exec_delete returns 256180"), 0) << "a missing row is not traced";
}

TEST_F(ReTest, WithoutAMonitorTheTableStillChanges) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createRItable(), 0);
    ASSERT_EQ(createREtable(), 0);
    REelem r = rule(1);
    EXPECT_EQ(insREelem(&r), 0);
    EXPECT_EQ(delREelem(1), 0);
    REelem got{};
    EXPECT_EQ(getREelemByCn(1, &got), RPDSQL_NO_ROW);
  });
}

TEST_F(ReTest, MissLeavesTheFields) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createREtable(), 0);
    REelem r = rule(3);
    put(r.DTLASTUSED, "2020/02/02 02:02:02");
    REelem want = r;
    want.CN = 5;
    zyn::rowtest::expect_miss(tabcols::kRE, r, want, [](REelem *x) { return getREelemByCn(5, x); });
  });
}

// The monitor (this process, with its M row) caches the rules; another
// process adds one.  The cache does not notice by itself, but the monitor's
// row carries 0x4000, and dropping the cache on it gives the new rule.
TEST_F(ReTest, MonitorCacheReloadsOnTheBitSetByAnotherProcess) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createRItable(), 0);
    ASSERT_EQ(createREtable(), 0);
    ASSERT_EQ(zyn::rowtest::add_ri(21, "M", 0), 0);
    REelem r = rule(1);
    ASSERT_EQ(insREelem(&r), 0);
    RIelem clear{};
    clear.ZYNID = 21;
    ASSERT_EQ(updRIFlgflush(&clear), 0);

    REelem cached{};
    ASSERT_EQ(getRErem(&cached), 0);
    ASSERT_EQ(zyn::rowtest::chain_length(0, cached), 1);

    (void)sqlCloseDB();  // the writer opens the database itself
    const pid_t writer = zyn::tabtest::fork_child([] {
      (void)freeRErem();  // the cache copied from the parent is not this process's to use
      REelem other = rule(2, "INV*");
      ASSERT_EQ(insREelem(&other), 0);
    });
    ASSERT_EQ(zyn::tabtest::wait_for(writer), 0);

    REelem stale{};
    ASSERT_EQ(getRErem(&stale), 0);
    EXPECT_EQ(zyn::rowtest::chain_length(0, stale), 1) << "the cache never notices on its own";
    ASSERT_EQ(zyn::rowtest::ri_bits(21) & RE_FLUSH_BIT, RE_FLUSH_BIT);

    // What the monitor does on the bit: drop the cache, clear the bit.
    ASSERT_EQ(freeRErem(), 0);
    ASSERT_EQ(updRIFlgflush(&clear), 0);
    REelem fresh{};
    ASSERT_EQ(getRErem(&fresh), 0);
    auto rows = zyn::rowtest::chain(0, fresh);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(std::string(rows[0].VDSN) == "INV*" || std::string(rows[1].VDSN) == "INV*");
    EXPECT_EQ(freeRErem(), 0);
  });
}

}  // namespace
