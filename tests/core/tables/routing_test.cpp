// Tests of the routing modules RT and TR.  RT's module only reads (the
// station definitions write RT with SQL text of their own, as the test does
// here); TR is replaced as a whole and has no delete by key, so the shared
// rules are checked one by one.
#include "core/tables/routing.h"

#include <gtest/gtest.h>

#include <string>

#include "core/db/rpdsql.h"
#include "tests/core/tables/rows_util.h"
#include "tests/core/tables/tab_fixture.h"

namespace {

using zyn::rowtest::put;

// Drives the RT and TR modules through creation, inserts, reads and deletion, each test body being
// run by in_child. Routes enter RT through this helper, which returns the SQL result code so that
// a test can expect a duplicate; TR records are filled by transit() and stored by insTRelem. List
// reads fill a head record owned by the test and chain further rows behind it, so the chain is
// freed before the head is used again.
int add_route(const char *dest, const char *neighb, int16_t prio) {
  return zyn::sql::exec({"INSERT INTO RT ( SIDDEST , SIDNEIGHB , PRIORITY )", " VALUES( ? , ? , ? )"},
                      zyn::sql::in(dest, neighb, prio));
}

// SIDDEST and VDSN are fixed, so two of these records collide on the key only when all three
// arguments are equal.
TRelem transit(const std::string &dir, const std::string &org, const std::string &neighb) {
  TRelem r{};
  put(r.DIRECTION, dir);
  put(r.SIDORG, org);
  put(r.SIDDEST, "DEST");
  put(r.SIDNEIGHB, neighb);
  put(r.VDSN, "*");
  return r;
}

class RoutingTest : public zyn::tabtest::TabTest {};

TEST_F(RoutingTest, RouteReadsAndTheTablesRules) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createRTtable(), 0);
    EXPECT_NE(createRTtable(), 0);
    RTelem h{};
    EXPECT_EQ(getRTelemList(&h), RPDSQL_NO_ROW) << "empty list";

    RTelem miss{};
    put(miss.SIDNEIGHB, "old");
    miss.PRIORITY = 3;
    RTelem cleared{};  // the record is cleared; the key stays
    put(cleared.SIDDEST, "NOWHERE");
    zyn::rowtest::expect_miss(tabcols::kRT, miss, cleared, [](RTelem *x) { return getRTelemBySid("NOWHERE", x); });

    ASSERT_EQ(add_route("FAR", "N1", 5), 0);
    ASSERT_EQ(add_route("FAR", "N2", 6), 0);
    ASSERT_EQ(add_route("NEAR", "NEAR", 1), 0);
    // Only PRIORITY differs from the first row, so it is no part of the key; FAR with N2 was
    // accepted, so SIDDEST alone is not the key.
    EXPECT_EQ(add_route("FAR", "N1", 9), DBI_E_NO_DUP) << "duplicate key";
    RTelem got{};
    ASSERT_EQ(getRTelemBySid("FAR", &got), 0);
    EXPECT_STREQ(got.SIDDEST, "FAR");
    EXPECT_TRUE(std::string(got.SIDNEIGHB) == "N1" || std::string(got.SIDNEIGHB) == "N2");
    EXPECT_EQ(got.next, nullptr);
    const int rc = getRTelemList(&h);
    EXPECT_EQ(zyn::rowtest::chain_length(rc, h), 3);
    EXPECT_EQ(freeRTlist(&h), 0);
    EXPECT_EQ(h.next, nullptr);
  });
  // The miss for NOWHERE gives the single line; the later hit on FAR must not add one.
  EXPECT_EQ(trace_count("getRTelemBySid select returns 24200000"), 1);
}

TEST_F(RoutingTest, TransitRoutesAreReplacedAsAWhole) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createTRtable(), 0);
    EXPECT_NE(createTRtable(), 0);
    EXPECT_EQ(delTRelemList(), 0) << "an empty table";
    TRelem h{};
    EXPECT_EQ(getTRelemList(&h), RPDSQL_NO_ROW);

    TRelem a = transit("I", "ORG1", "N1"), b = transit("I", "ORG2", "N1"), c = transit("O", "ORG1", "N1"),
           d = transit("I", "ORG1", "N2");
    for (TRelem *r : {&a, &b, &c, &d}) ASSERT_EQ(insTRelem(r), 0);
    EXPECT_EQ(insTRelem(&a), DBI_E_NO_DUP) << "the five values are the key";

    // Rows a and b match; c has the other direction and d the other neighbour.
    int rc = getTRelemListByDirNeighb("I", "N1", &h);
    auto rows = zyn::rowtest::chain(rc, h);
    zyn::rowtest::free_chain(h);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto &r : rows) {
      EXPECT_STREQ(r.DIRECTION, "I");
      EXPECT_STREQ(r.SIDNEIGHB, "N1");
    }
    // Both values occur in the table but not in one row, so the two conditions must hold together.
    EXPECT_EQ(getTRelemListByDirNeighb("O", "N2", &h), RPDSQL_NO_ROW);
    rc = getTRelemList(&h);
    EXPECT_EQ(zyn::rowtest::chain_length(rc, h), 4);
    zyn::rowtest::free_chain(h);

    EXPECT_EQ(delTRelemList(), 0);
    EXPECT_EQ(getTRelemList(&h), RPDSQL_NO_ROW);
  });
}

}  // namespace
