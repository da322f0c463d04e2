// Tests of the transfer-history module SS: the conformance table, the
// clean-up at its cut-off boundary, the reads that keep the caller's fields,
// and dates that do not convert.
#include "core/tables/ss.h"

#include <gtest/gtest.h>

#include <string>

#include "core/tables/tabfw.h"
#include "tests/core/tables/rows_util.h"
#include "tests/core/tables/tab_conformance.h"
#include "tests/core/tables/tab_fixture.h"

namespace {

using zyn::rowtest::put;

// Without an end text the row counts as not finished, although its status is already en. The
// cleanup tests vary just the number and the end, so the date decides which rows go.
SSelem history(int32_t cn, const std::string &end = "", int32_t cnsk = 0) {
  SSelem r{};
  r.CN = cn;
  r.CNSK = cnsk;
  put(r.UID, "henry");
  put(r.DIRECTION, "S");
  put(r.LABEL, "-");
  put(r.VDSN, "FILE.S");
  put(r.DSN, "/data/out/file.s");
  put(r.DTCREAT, "2024/01/01 00:00:00");
  put(r.DTEND, end);
  r.BYTES = 1000;
  put(r.STATUS, "en");
  put(r.ACTION, "SNT");
  return r;
}

// Converts with the same function and time zone as the running process, so the expected number
// need not be written out. If the text does not convert, the check fails but the test goes on with
// 0.
int32_t at(const char *text) {
  int32_t v = 0;
  EXPECT_EQ(tab_date_to_long(text, &v), 0);
  return v;
}

// The date argument is ignored and no date column is named, which keeps the shared date checks
// away from this module. No update is given either.
zyn::tabtest::Case ss_case() {
  return zyn::tabtest::keyed(tabcols::kSS, createSStable, [](int k, const std::string &) { return history(k); },
                             insSSelem, getSSelemByCn, zyn::tabtest::list_of(getSSelemList), delSSelem, "CN");
}

class SsTest : public zyn::tabtest::TabTest {};

// SS stores a date that does not convert as 0 (its own rule), so the shared
// date rules are checked below instead of in the table.
TEST_F(SsTest, Conformance) {
  zyn::tabtest::in_child([] { zyn::tabtest::check_module(ss_case()); });
}

TEST_F(SsTest, CleanupAtTheCutoffBoundary) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createSStable(), 0);
    SSelem before = history(1, "2024/05/05 11:59:59");
    SSelem equal = history(2, "2024/05/05 12:00:00");
    SSelem after = history(3, "2024/05/05 12:00:01");
    for (SSelem *r : {&before, &equal, &after}) ASSERT_EQ(insSSelem(r), 0);
    // The raw column is checked first, to be sure that the stored ends really are the times the
    // boundary test depends on.
    ASSERT_EQ(zyn::rowtest::raw_int("SS", "DTEND", "CN", 1), at("2024/05/05 11:59:59"));

    EXPECT_EQ(delSSelemListOld("2024/05/05 12:00:00"), 0);
    SSelem got{};
    EXPECT_EQ(getSSelemByCn(1, &got), RPDSQL_NO_ROW) << "one second earlier: deleted";
    EXPECT_EQ(getSSelemByCn(2, &got), 0) << "exactly the cut-off: kept";
    EXPECT_EQ(getSSelemByCn(3, &got), 0);
    // Finding nothing to delete gives a warning code here, whereas the cleanup of SL returns 0 in
    // that case. Callers must not treat this code as a failure.
    EXPECT_EQ(delSSelemListOld("2024/05/05 12:00:00"), DBI_W_END_FETCH) << "nothing left before it";
  });
  // The text is just the function name, so neither the successful cleanup nor the empty one may
  // have left a line.
  EXPECT_EQ(trace_count("delSSelemListOld"), 0) << "no matching row is not traced";
}

// Ends on both sides of January 2038 (stored as the 32 bits of unsigned
// seconds): the cut-off deletes exactly the earlier ones.
TEST_F(SsTest, CleanupAcross2038) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createSStable(), 0);
    SSelem a = history(1, "2024/05/05 12:00:00");
    // In UTC, rows 2 and 3 are the seconds 2147483647 and 2147483648. The first still fits a
    // signed 32-bit number and the second does not.
    SSelem b = history(2, "2038/01/19 03:14:07");
    SSelem c = history(3, "2038/01/19 03:14:08");
    SSelem d = history(4, "2040/05/05 12:00:00");
    for (SSelem *r : {&a, &b, &c, &d}) ASSERT_EQ(insSSelem(r), 0);
    // In UTC this end is 2219832000 seconds, which read as a signed 32-bit number is -2075135296.
    ASSERT_LT(zyn::rowtest::raw_int("SS", "DTEND", "CN", 4), 0) << "2040 is stored as a negative number";
    SSelem got{};
    // Compared as signed numbers, row 4 would be less than this cut-off and would be deleted along
    // with row 1.
    EXPECT_EQ(delSSelemListOld("2030/01/01 00:00:00"), 0);
    EXPECT_EQ(getSSelemByCn(1, &got), RPDSQL_NO_ROW);
    EXPECT_EQ(getSSelemByCn(2, &got), 0) << "2038 is after 2030";
    EXPECT_EQ(getSSelemByCn(4, &got), 0) << "2040 is after 2030";
    // The cut-off equals the end of row 3. Row 2 is one second older and goes, although its stored
    // number has a different sign from that of the cut-off.
    EXPECT_EQ(delSSelemListOld("2038/01/19 03:14:08"), 0);
    EXPECT_EQ(getSSelemByCn(2, &got), RPDSQL_NO_ROW);
    EXPECT_EQ(getSSelemByCn(3, &got), 0) << "exactly the cut-off: kept";
    EXPECT_EQ(delSSelemListOld("2041/01/01 00:00:00"), 0);
    EXPECT_EQ(getSSelemByCn(3, &got), RPDSQL_NO_ROW);
    EXPECT_EQ(getSSelemByCn(4, &got), RPDSQL_NO_ROW);
  });
}

TEST_F(SsTest, EmptyEndAndEmptyCutoff) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createSStable(), 0);
    // A transfer without an end is stored as 0, the smallest value there is, and so it comes
    // before any real cut-off.
    SSelem open = history(1, "");
    ASSERT_EQ(insSSelem(&open), 0);
    EXPECT_EQ(zyn::rowtest::raw_int("SS", "DTEND", "CN", 1), 0);
    EXPECT_EQ(delSSelemListOld(""), DBI_W_END_FETCH) << "an empty cut-off deletes nothing";
    // Text that is no date behaves like the empty cut-off and leaves the row in place, so a
    // mistyped date cannot empty the history.
    EXPECT_EQ(delSSelemListOld("garbage"), DBI_W_END_FETCH);
    EXPECT_EQ(delSSelemListOld("1970/01/01 00:00:01"), 0) << "a row without end goes with any time after 1970";
    SSelem got{};
    EXPECT_EQ(getSSelemByCn(1, &got), RPDSQL_NO_ROW);
  });
}

TEST_F(SsTest, DateThatDoesNotConvertIsStoredAsZero) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createSStable(), 0);
    // Month, day and time are all out of range, yet the insert succeeds and the bad end becomes 0.
    SSelem r = history(4, "2024/99/99 99:99:99");
    ASSERT_EQ(insSSelem(&r), 0);
    EXPECT_EQ(zyn::rowtest::raw_int("SS", "DTEND", "CN", 4), 0);
    SSelem got{};
    // This text shows what the read does with a stored 0. Because it stays, a caller that reuses
    // one record for several reads has to empty DTEND itself or it will see the date of an earlier
    // row.
    put(got.DTEND, "2000/01/01 00:00:00");
    ASSERT_EQ(getSSelemByCn(4, &got), 0);
    EXPECT_STREQ(got.DTEND, "2000/01/01 00:00:00") << "a stored 0 leaves the record's text";
    EXPECT_STREQ(got.DTCREAT, "2024/01/01 00:00:00");
  });
}

TEST_F(SsTest, ReadsByCnAndCnskKeepTheFieldsOnAMiss) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createSStable(), 0);
    // Two histories share the send job 70, so CNSK does not identify a single row.
    SSelem a = history(5, "", 70), b = history(6, "", 70);
    ASSERT_EQ(insSSelem(&a), 0);
    ASSERT_EQ(insSSelem(&b), 0);
    SSelem got{};
    ASSERT_EQ(getSSelemByCnSk(70, &got), 0) << "one of the two rows";
    // Which of the two comes back is left open, and the test accepts either.
    EXPECT_TRUE(got.CN == 5 || got.CN == 6);
    EXPECT_EQ(got.CNSK, 70);
    EXPECT_STREQ(got.ACTION, "SNT");

    SSelem keep = history(9);
    SSelem want = keep;
    // On a miss just the searched number is written. The record came with CN 9 and goes back with
    // CN 8, everything else as it was.
    want.CN = 8;
    zyn::rowtest::expect_miss(tabcols::kSS, keep, want, [](SSelem *x) { return getSSelemByCn(8, x); });
    want.CNSK = 71;
    zyn::rowtest::expect_miss(tabcols::kSS, keep, want, [](SSelem *x) { return getSSelemByCnSk(71, x); });
  });
}

TEST_F(SsTest, TheByteCountIsKeptWhole) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createSStable(), 0);
    SSelem big = history(10);
    big.BYTES = 6000000000LL;  // beyond 32 bits
    SSelem neg = history(11);
    // A negative count must keep its sign through the column as well.
    neg.BYTES = -5;
    ASSERT_EQ(insSSelem(&big), 0);
    ASSERT_EQ(insSSelem(&neg), 0);
    SSelem got{};
    ASSERT_EQ(getSSelemByCn(10, &got), 0);
    EXPECT_EQ(got.BYTES, 6000000000LL);
    ASSERT_EQ(getSSelemByCn(11, &got), 0);
    EXPECT_EQ(got.BYTES, -5);
    SSelem head{};
    ASSERT_EQ(getSSelemList(&head), 0);
    int64_t sum = 0;
    // The first row sits in the head itself and the others hang from next, so the walk starts at
    // the head. The total, 5999999995, is right only if the list read delivers both counts in
    // full.
    for (const SSelem *r = &head; r != nullptr; r = r->next) sum += r->BYTES;
    EXPECT_EQ(sum, 6000000000LL - 5);
    zyn::tabfw::free_list(&head);
    SSelem huge = history(12);
    // The largest 64-bit number has 19 digits. The insert must fail as a whole, and the read that
    // follows confirms that no row 12 was left behind.
    huge.BYTES = INT64_MAX;  // more digits than the column holds
    EXPECT_NE(insSSelem(&huge), 0);
    EXPECT_EQ(getSSelemByCn(12, &got), RPDSQL_NO_ROW);
  });
}

}  // namespace
