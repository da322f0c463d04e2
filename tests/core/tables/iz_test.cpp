// Tests of the delivery module IZ: the conformance table, the read that
// clears the record, and the single-column updates.
#include "core/tables/iz.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/core/tables/rows_util.h"
#include "tests/core/tables/tab_conformance.h"
#include "tests/core/tables/tab_fixture.h"

namespace {

using zyn::rowtest::put;

// CNIE is derived from the key but differs from it, for example 102 for delivery 2, so a mix-up of
// the two columns would show. CNRE stays 0.
IZelem delivery(int32_t cn) {
  IZelem r{};
  r.CN = cn;
  r.CNIE = 100 + cn;
  put(r.UID, "carol");
  put(r.CID, " ");
  put(r.DSNLOCAL, "/home/carol/in.txt");
  put(r.DSNTEMP, "/tmp/zyn.in");
  put(r.BATCHJOBID, "job1");
  return r;
}

zyn::tabtest::Case iz_case() {
  // The row maker ignores its date argument, and no date column is named in this call.
  return zyn::tabtest::keyed(tabcols::kIZ, createIZtable, [](int k, const std::string &) { return delivery(k); },
                             insIZelem, getIZelemByCn, zyn::tabtest::list_of(getIZelemList), delIZelem, "CN")
      .updating([](int k) { IZelem r = delivery(k); r.CNRE = 3; return updIZelem(&r); }, 0);
}

class IzTest : public zyn::tabtest::TabTest {};

TEST_F(IzTest, Conformance) {
  zyn::tabtest::in_child([] { zyn::tabtest::check_module(iz_case()); });
}

TEST_F(IzTest, MissClearsTheRecord) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createIZtable(), 0);
    // This filled record has CN 1 while the read asks for 5; after the miss just the requested key
    // may remain.
    IZelem r = delivery(1);
    IZelem cleared{};
    cleared.CN = 5;
    zyn::rowtest::expect_miss(tabcols::kIZ, r, cleared, [](IZelem *x) { return getIZelemByCn(5, x); });
    EXPECT_EQ(delIZelem(5), DBI_W_END_FETCH);
  });
  EXPECT_EQ(trace_count("delIZelem exec_delete 5 returns 256180"), 1);
}

TEST_F(IzTest, SingleColumnUpdatesChangeOnlyTheirColumn) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createIZtable(), 0);
    IZelem r = delivery(2);
    r.CNRE = 4;
    ASSERT_EQ(insIZelem(&r), 0);
    // All fields but the key and DSNTEMP are empty here, so an update touching other columns would
    // blank DSNLOCAL and BATCHJOBID or reset CNRE to 0.
    IZelem u{};
    u.CN = 2;
    put(u.DSNTEMP, "/tmp/other");
    ASSERT_EQ(updIZDsntemp(&u), 0);
    IZelem got{};
    ASSERT_EQ(getIZelemByCn(2, &got), 0);
    EXPECT_STREQ(got.DSNTEMP, "/tmp/other");
    EXPECT_STREQ(got.DSNLOCAL, "/home/carol/in.txt");
    EXPECT_EQ(got.CNRE, 4);
    EXPECT_STREQ(got.BATCHJOBID, "job1");

    u.CNRE = 8;
    ASSERT_EQ(updIZCnre(&u), 0);
    // A name of 254 characters must come back at full length, which a shorter buffer on the way
    // would prevent.
    const std::string longname(254, 'd');
    put(u.DSNLOCAL, longname);
    ASSERT_EQ(updIZDsnlocal(&u), 0);
    put(u.BATCHJOBID, "job2");
    ASSERT_EQ(updIZBatchjobid(&u), 0);
    ASSERT_EQ(getIZelemByCn(2, &got), 0);
    EXPECT_EQ(got.CNRE, 8);
    EXPECT_EQ(std::string(got.DSNLOCAL), longname);
    EXPECT_STREQ(got.BATCHJOBID, "job2");
    EXPECT_STREQ(got.DSNTEMP, "/tmp/other");

    // Delivery 3 was never inserted, so the updater must report the missing row.
    u.CN = 3;
    EXPECT_EQ(updIZCnre(&u), DBI_W_END_FETCH);
  });
  EXPECT_EQ(trace_count("updIZCnre exec_update 3 returns 256180"), 1);
}

}  // namespace
