// Tests of the end-to-end response modules QS and QE: the conformance table
// for both, the reads that keep the caller's fields and the one that clears,
// the stamp in UTC, the list by neighbour and the stamp updates.
#include "core/tables/qsqe.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/core/tables/rows_util.h"
#include "tests/core/tables/tab_conformance.h"
#include "tests/core/tables/tab_fixture.h"

namespace {

using zyn::rowtest::put;

// DTBEGSEND and DTENDSEND stay empty here, so a test that needs a send stamp must add it. CNIE is
// derived from CN to keep the two keys distinct: response(50) carries CNIE 150.
QSelem response(int32_t cn, const std::string &neighb = "N1") {
  QSelem r{};
  r.CN = cn;
  r.CNIE = cn + 100;
  put(r.SIDORIG, "LOCAL");
  put(r.SIDDEST, "ORIG");
  put(r.VDSN, "FILE.Q");
  put(r.DTAVAIL, "2024/08/08 08:08:08");
  put(r.SIDNEIGHB, neighb);
  return r;
}

// Only the availability stamp varies between callers, because the conformance case and the time
// zone test both use it as their date. CNQS stays 0 until an update sets it.
QEelem received(int32_t cn, const std::string &avail = "2024/08/08 08:08:08") {
  QEelem r{};
  r.CN = cn;
  put(r.SIDNEIGHB, "N1");
  put(r.SIDORIG, "FAR");
  put(r.SIDDEST, "LOCAL");
  put(r.VDSN, "FILE.E");
  put(r.DTAVAIL, avail);
  return r;
}

zyn::tabtest::Case qs_case() {
  const auto row = [](int k, const std::string &date) {
    QSelem r = response(k);
    put(r.DTBEGSEND, date);
    return r;
  };
  // The unary plus turns the captureless lambda into a plain function pointer. The date under test
  // goes into DTBEGSEND, which response() leaves empty.
  return zyn::tabtest::keyed(tabcols::kQS, createQStable, +row, insQSelem, getQSelemByCn,
                             zyn::tabtest::list_of(getQSelemList, freeQSlist), delQSelem, "CN", "DTBEGSEND")
      .updating([](int k) { QSelem r = response(k); r.CNTRETRY = 2; return updQSelem(&r); }, 0);
}

// The date under test is DTAVAIL here, not a send stamp as for QS, so it passes straight through
// received(). The list is given without a free function, unlike the QS case.
zyn::tabtest::Case qe_case() {
  return zyn::tabtest::keyed(tabcols::kQE, createQEtable, [](int k, const std::string &d) { return received(k, d); },
                             insQEelem, getQEelemByCn, zyn::tabtest::list_of(getQEelemList), delQEelem, "CN",
                             "DTAVAIL")
      .updating([](int k) { QEelem r = received(k); r.CNQS = 5; return updQEelem(&r); }, 0);
}

class QsQeTest : public zyn::tabtest::TabTest {};

TEST_F(QsQeTest, ConformanceQS) {
  zyn::tabtest::in_child([] { zyn::tabtest::check_module(qs_case()); });
}

TEST_F(QsQeTest, ConformanceQE) {
  zyn::tabtest::in_child([] { zyn::tabtest::check_module(qe_case()); });
}

TEST_F(QsQeTest, ReadByCnKeepsOldDatesWhereTheRowHasNone) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createQStable(), 0);
    QSelem r = response(1);
    put(r.DTBEGSEND, "2024/08/09 10:00:00");
    ASSERT_EQ(insQSelem(&r), 0);

    QSelem got{};
    // This text is in no row, so finding it after the read proves the field was skipped rather
    // than filled.
    put(got.DTENDSEND, "2001/01/01 01:01:01");
    ASSERT_EQ(getQSelemByCn(1, &got), 0);
    EXPECT_STREQ(got.DTBEGSEND, "2024/08/09 10:00:00");
    EXPECT_STREQ(got.DTENDSEND, "2001/01/01 01:01:01") << "a stored 0 leaves the old text";

    QSelem vd{};
    put(vd.DTENDSEND, "2001/01/01 01:01:01");
    ASSERT_EQ(getQSelemByDtVd("2024/08/08 08:08:08", "FILE.Q", "LOCAL", &vd), 0);
    EXPECT_EQ(vd.CN, 1);
    EXPECT_STREQ(vd.DTENDSEND, "") << "this read starts from a cleared record";
    EXPECT_STREQ(vd.DTBEGSEND, "2024/08/09 10:00:00");
  });
}

TEST_F(QsQeTest, MissesKeepOrClearAsEachReadSays) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createQStable(), 0);
    ASSERT_EQ(createQEtable(), 0);
    using zyn::rowtest::expect_miss;
    QSelem keep = response(50);
    QSelem want = keep;
    // A miss still writes the key it searched for into the record: CN goes from 50 to 7 while the
    // other fields stay.
    want.CN = 7;
    expect_miss(tabcols::kQS, keep, want, [](QSelem *x) { return getQSelemByCn(7, x); });
    // want still holds CN 7 from the check above, so this one expects CN 7 and CNIE 8 together.
    // The order of the two checks matters.
    want.CNIE = 8;
    expect_miss(tabcols::kQS, keep, want, [](QSelem *x) { return getQSelemByCnie(8, x); });

    QEelem qe = received(51);
    QEelem want_qe = qe;
    want_qe.CN = 9;
    expect_miss(tabcols::kQE, qe, want_qe, [](QEelem *x) { return getQEelemByCn(9, x); });

    // This read clears the record and keeps only the values it was asked for.
    QSelem vd = response(52);
    // response() leaves this stamp empty, so it is filled here to make the clearing visible. CN 52
    // and CNIE 152 must vanish too.
    put(vd.DTBEGSEND, "2024/01/01 00:00:00");
    QSelem cleared{};
    put(cleared.DTAVAIL, "2024/08/08 08:08:08");
    put(cleared.VDSN, "NOFILE");
    put(cleared.SIDORIG, "LOCAL");
    expect_miss(tabcols::kQS, vd, cleared,
                [](QSelem *x) { return getQSelemByDtVd("2024/08/08 08:08:08", "NOFILE", "LOCAL", x); });
  });
}

TEST_F(QsQeTest, DeletesTraceAsEachModuleSays) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createQStable(), 0);
    ASSERT_EQ(createQEtable(), 0);
    EXPECT_EQ(delQSelem(3), DBI_W_END_FETCH);
    EXPECT_EQ(delQEelem(3), DBI_W_END_FETCH);
  });
  // Both deletes return the same code for a missing row, but only the QE module leaves a trace
  // line, with the key and the code in it.
  EXPECT_EQ(trace_count("delQSelem"), 0);
  EXPECT_EQ(trace_count("delQEelem exec_delete 3 returns 256180"), 1);
}

TEST_F(QsQeTest, ListByNeighbourHoldsOnlyTheNumbers) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createQStable(), 0);
    QSelem none{};
    put(none.VDSN, "keep");
    EXPECT_EQ(getQSelemListBySid("N7", &none), RPDSQL_NO_ROW);
    EXPECT_EQ(none.next, nullptr) << "nothing allocated";
    for (int cn : {1, 2, 3}) {
      QSelem r = response(cn, cn == 3 ? "N8" : "N7");
      ASSERT_EQ(insQSelem(&r), 0);
    }
    QSelem h{};
    put(h.VDSN, "keep");
    const int rc = getQSelemListBySid("N7", &h);
    auto rows = zyn::rowtest::chain(rc, h);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_STREQ(rows[0].VDSN, "keep") << "nothing but CN is touched in the head";
    EXPECT_STREQ(rows[1].VDSN, "");
    // The sum 1 + 2 identifies both N7 rows without relying on their order in the list. CN 3
    // belongs to N8 and must not appear.
    EXPECT_EQ(rows[0].CN + rows[1].CN, 3);
    EXPECT_EQ(freeQSlist(&h), 0);
  });
}

TEST_F(QsQeTest, StampUpdatesOfASendAttempt) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createQStable(), 0);
    QSelem r = response(4);
    ASSERT_EQ(insQSelem(&r), 0);
    // Only the key and the fields of the attempt are filled. The same record serves both updates,
    // each of which must leave the other's stamp in place.
    QSelem u{};
    u.CN = 4;
    put(u.DTBEGSEND, "2024/08/10 10:10:10");
    u.CNTSENDATT = 1;
    u.CNTRETRY = 1;
    ASSERT_EQ(updQSBegSend(&u), 0);
    put(u.DTENDSEND, "2024/08/10 10:10:20");
    ASSERT_EQ(updQSDtendsend(&u), 0);
    // The record starts empty because getQSelemByCn keeps old text for a stamp stored as 0. Any
    // stamp found below therefore came from the row.
    QSelem got{};
    ASSERT_EQ(getQSelemByCn(4, &got), 0);
    EXPECT_STREQ(got.DTBEGSEND, "2024/08/10 10:10:10");
    EXPECT_STREQ(got.DTENDSEND, "2024/08/10 10:10:20");
    EXPECT_EQ(got.CNTSENDATT, 1);
    EXPECT_EQ(got.CNTRETRY, 1);
    // With no row for CN 5 the update reports the end of the fetch, and the trace line checked
    // after the child names that key.
    u.CN = 5;
    EXPECT_EQ(updQSBegSend(&u), DBI_W_END_FETCH);
  });
  EXPECT_EQ(trace_count("updQSBegSend exec_update 5 returns 256180"), 1);
}

// A response stored with stamp T is found with T whatever the reader's zone.
TEST_F(QsQeTest, ReceivedResponseIsFoundByItsStampInAnyZone) {
  zyn::tabtest::in_child([] {
    // POSIX zone strings count west as positive, so AAA-11 is eleven hours ahead of UTC and BBB+7
    // seven hours behind. If the stamp were taken as local time, 23:59:59 written here would read
    // as 05:59:59 there, 18 hours earlier.
    zyn::rowtest::set_tz("AAA-11");
    ASSERT_EQ(createQEtable(), 0);
    QEelem r = received(6, "2024/12/31 23:59:59");
    ASSERT_EQ(insQEelem(&r), 0);
  });
  zyn::tabtest::in_child([] {
    zyn::rowtest::set_tz("BBB+7");
    QEelem key{};
    // A value no row has: a hit must replace it with 6, while a miss must leave it alone. It is
    // set again before the second search because the first one overwrote it.
    key.CN = 1234;
    put(key.SIDDEST, "LOCAL");
    put(key.VDSN, "FILE.E");
    put(key.DTAVAIL, "2024/12/31 23:59:59");
    ASSERT_EQ(getQECnBySVD(&key), 0);
    EXPECT_EQ(key.CN, 6);
    QEelem got{};
    ASSERT_EQ(getQEelemByCn(6, &got), 0);
    EXPECT_STREQ(got.DTAVAIL, "2024/12/31 23:59:59");
    put(key.VDSN, "OTHER");
    key.CN = 1234;
    EXPECT_EQ(getQECnBySVD(&key), RPDSQL_NO_ROW);
    EXPECT_EQ(key.CN, 1234);
  });
}

}  // namespace
