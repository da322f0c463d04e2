// Tests of the incoming-file module IE: the conformance table, the partner's
// stamp in UTC under two time zones, the 64-bit byte counter, the search by
// the file's identity, the single-column updates, and a receive-like
// sequence (IE, ET, IZ and QS rows written and read back through the
// modules).
#include "core/tables/ie.h"

#include <gtest/gtest.h>

#include <string>

#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/et.h"
#include "core/tables/iz.h"
#include "core/tables/lc.h"
#include "core/tables/qsqe.h"
#include "tests/core/tables/rows_util.h"
#include "tests/core/tables/tab_conformance.h"
#include "tests/core/tables/tab_fixture.h"

namespace {

using zyn::rowtest::put;

// Only the key, the identity fields and a few fixed values are set; everything else stays zero or
// empty from the braces, so CNTRECORD and CNTBYTE are 0 unless a test fills them. The defaults for
// DTAVAIL, VDSN and SIDSENDER are the very texts the identity searches below ask for, so changing
// one here breaks those tests.
IEelem incoming(int32_t cn, const std::string &avail = "2024/06/01 09:30:00", const std::string &orig = "ORIG") {
  IEelem r{};
  r.CN = cn;
  put(r.SIDNEIGHB, "PARTNER");
  put(r.VDSN, "PAYROLL");
  put(r.DTAVAIL, avail);
  put(r.SIDSENDER, orig);
  put(r.INFOTYPE, "D");
  r.CNTSENDATT = 1;
  return r;
}

zyn::tabtest::Case ie_case() {
  const auto row = [](int k, const std::string &date) {
    IEelem r = incoming(k);
    put(r.DTRECEIVED, date);
    return r;
  };
  // The row maker puts the varying date into DTRECEIVED, which is also the column named last in
  // this call, so the two must change together. The unary plus turns the captureless lambda into a
  // plain function pointer.
  return zyn::tabtest::keyed(tabcols::kIE, createIEtable, +row, insIEelem, getIEelemByCn,
                             zyn::tabtest::list_of(getIEelemList), delIEelem, "CN", "DTRECEIVED")
      .updating([](int k) { IEelem r = incoming(k); r.CNTACKN = 1; return updIEelem(&r); }, 0);
}

class IeTest : public zyn::tabtest::TabTest {};

TEST_F(IeTest, Conformance) {
  zyn::tabtest::in_child([] { zyn::tabtest::check_module(ie_case()); });
}

// One child writes and a second one reads under another zone. DTAVAIL must come back as the same
// text, while DTRECEIVED is shown in the reader's local time.
TEST_F(IeTest, PartnersStampKeepsItsTextInEveryTimeZone) {
  zyn::tabtest::in_child([] {
    // POSIX TZ strings count westward, so AAA-9 lies nine hours ahead of UTC and BBB+4 four hours
    // behind. 09:30 at the writer is 00:30 UTC, which is 20:30 on May 31 at the reader.
    zyn::rowtest::set_tz("AAA-9");
    ASSERT_EQ(createIEtable(), 0);
    IEelem r = incoming(1, "2024/06/01 09:30:00");
    put(r.DTRECEIVED, "2024/06/01 09:30:00");
    ASSERT_EQ(insIEelem(&r), 0);
  });
  zyn::tabtest::in_child([] {
    zyn::rowtest::set_tz("BBB+4");
    IEelem got{};
    ASSERT_EQ(getIEelemByCn(1, &got), 0);
    EXPECT_STREQ(got.DTAVAIL, "2024/06/01 09:30:00");
    EXPECT_STREQ(got.DTRECEIVED, "2024/05/31 20:30:00") << "09:30 at +9 is 20:30 the day before at -4";
    IEelem found{};
    // The search takes the partner's text as it was sent; if the stamp were converted through the
    // local zone, this reader would miss the row written at +9.
    ASSERT_EQ(getIEelemByDtVd("2024/06/01 09:30:00", "PAYROLL", "ORIG", &found), 0);
    EXPECT_EQ(found.CN, 1);
  });
}

TEST_F(IeTest, ByteCounterAboveThirtyOneBits) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createIEtable(), 0);
    IEelem r = incoming(2);
    // 3000000000 is above 2147483647, the largest signed 32-bit value, but still below 4294967296.
    // The later 8589934592 is 2 to the 33rd, so it would not fit an unsigned 32-bit counter
    // either.
    r.CNTBYTE = 3000000000LL;
    ASSERT_EQ(insIEelem(&r), 0);
    // The stored column is compared as text, apart from the module's own read, so a write and a
    // read that were wrong in the same way could not hide each other.
    EXPECT_EQ(zyn::rowtest::raw_text("IE", "CNTBYTE", "CN", 2), "3000000000");
    IEelem z = incoming(3);
    ASSERT_EQ(insIEelem(&z), 0);
    EXPECT_EQ(zyn::rowtest::raw_text("IE", "CNTBYTE", "CN", 3), "0");
    IEelem got{};
    ASSERT_EQ(getIEelemByCn(2, &got), 0);
    EXPECT_EQ(got.CNTBYTE, 3000000000LL);

    // The update record carries just the key and the two counters this updater writes.
    IEelem u{};
    u.CN = 2;
    u.CNTRECORD = 40;
    u.CNTBYTE = 8589934592LL;
    ASSERT_EQ(updIECntRecByt(&u), 0);
    ASSERT_EQ(getIEelemByCn(2, &got), 0);
    EXPECT_EQ(got.CNTBYTE, 8589934592LL);
    EXPECT_EQ(got.CNTRECORD, 40);
    // No row has CN 9, so the update reports the end-of-fetch warning instead of success.
    u.CN = 9;
    EXPECT_EQ(updIECntRecByt(&u), DBI_W_END_FETCH);
  });
  // The trace line shows the key, the return code and both counters, with the byte counter a
  // second time between angle brackets; 8589934592 must appear unshortened in both places.
  EXPECT_EQ(trace_count("updIECntRecByt exec_update 9 returns 256180 records 40 bytes 8589934592 >8589934592<"), 1);
}

TEST_F(IeTest, SearchByTheFilesIdentity) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createIEtable(), 0);
    IEelem r = incoming(4);
    r.CNTRECORD = 7;
    ASSERT_EQ(insIEelem(&r), 0);
    IEelem got{};
    ASSERT_EQ(getIEelemByDtVd("2024/06/01 09:30:00", "PAYROLL", "ORIG", &got), 0);
    EXPECT_EQ(got.CN, 4);
    EXPECT_EQ(got.CNTRECORD, 7);
    EXPECT_STREQ(got.SIDNEIGHB, "PARTNER");

    // A leftover value is planted so that the 0 expected after the miss can only come from the
    // read clearing the record.
    got.CNTRECORD = 99;
    // Just the third search value differs from the stored row, so the miss shows that SIDSENDER
    // takes part in the match. The three search values themselves remain in the record afterwards.
    EXPECT_EQ(getIEelemByDtVd("2024/06/01 09:30:00", "PAYROLL", "ELSEWHERE", &got), RPDSQL_NO_ROW);
    EXPECT_EQ(got.CN, 0);
    EXPECT_EQ(got.CNTRECORD, 0) << "the record starts cleared";
    EXPECT_STREQ(got.DTAVAIL, "2024/06/01 09:30:00");
    EXPECT_STREQ(got.VDSN, "PAYROLL");
    EXPECT_STREQ(got.SIDSENDER, "ELSEWHERE");
  });
}

TEST_F(IeTest, DuplicateChangesNothingAndMissClears) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createIEtable(), 0);
    IEelem r = incoming(5);
    r.CNTRECORD = 1;
    ASSERT_EQ(insIEelem(&r), 0);
    // The same CN comes with another stamp and another counter, so an insert that overwrote the
    // row would show in both fields read back below.
    IEelem dup = incoming(5, "2025/01/01 00:00:00");
    dup.CNTRECORD = 2;
    EXPECT_EQ(insIEelem(&dup), DBI_E_NO_DUP);
    IEelem got{};
    ASSERT_EQ(getIEelemByCn(5, &got), 0);
    EXPECT_EQ(got.CNTRECORD, 1);
    EXPECT_STREQ(got.DTAVAIL, "2024/06/01 09:30:00");

    // The record handed to the read is filled beforehand, and the expected one has nothing but its
    // CN, so any field the miss failed to clear would differ.
    IEelem miss = incoming(6);
    miss.CNTBYTE = 12;
    IEelem cleared{};
    cleared.CN = 6;
    zyn::rowtest::expect_miss(tabcols::kIE, miss, cleared, [](IEelem *x) { return getIEelemByCn(6, x); });
    EXPECT_EQ(delIEelem(6), DBI_W_END_FETCH);
  });
  EXPECT_EQ(trace_count("delIEelem exec_delete 6 returns 256180"), 1);
}

TEST_F(IeTest, SingleColumnUpdates) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createIEtable(), 0);
    IEelem r = incoming(7);
    ASSERT_EQ(insIEelem(&r), 0);
    // Apart from CN, this record starts empty and gains one group of fields per call. VDSN and
    // DTAVAIL are never filled in it, so an updater that wrote more than its own columns would
    // blank them in the row.
    IEelem u{};
    u.CN = 7;
    put(u.SIDSENDER, "ORIG2");
    put(u.UIDSENDER, "dave");
    ASSERT_EQ(updIESidUid(&u), 0);
    put(u.CIDSENDER, "C1");
    // UIDSENDER is written by two updaters; the later value, erin, must win while SIDSENDER from
    // the first call stays ORIG2.
    put(u.UIDSENDER, "erin");
    ASSERT_EQ(updIEUidCid(&u), 0);
    u.CNTACKN = 2;
    ASSERT_EQ(updIECntackn(&u), 0);
    put(u.DTRECEIVED, "2024/06/02 10:00:00");
    ASSERT_EQ(updIEDtreceived(&u), 0);
    u.CNTSENDATT = 3;
    ASSERT_EQ(updIECntsendatt(&u), 0);
    u.CNTIZANDSE = 4;
    ASSERT_EQ(updIECntizandse(&u), 0);
    IEelem got{};
    ASSERT_EQ(getIEelemByCn(7, &got), 0);
    EXPECT_STREQ(got.SIDSENDER, "ORIG2");
    EXPECT_STREQ(got.UIDSENDER, "erin");
    EXPECT_STREQ(got.CIDSENDER, "C1");
    EXPECT_EQ(got.CNTACKN, 2);
    EXPECT_STREQ(got.DTRECEIVED, "2024/06/02 10:00:00");
    EXPECT_EQ(got.CNTSENDATT, 3);
    EXPECT_EQ(got.CNTIZANDSE, 4);
    EXPECT_STREQ(got.VDSN, "PAYROLL");
    EXPECT_STREQ(got.DTAVAIL, "2024/06/01 09:30:00");
  });
}

// A receive as the receiver and the monitor make it: the incoming file with
// its addressee, one delivery per local recipient, then the end-to-end
// response; a second offer of the same file finds the response.
TEST_F(IeTest, ReceiveLikeSequence) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createLCtable(), 0);
    // The number table gets its row before the first rpddcn call, which draws the keys used for
    // the IE, IZ and QS rows.
    ASSERT_EQ(rpdsql("INSERT INTO LC (CN) VALUES(100)", nullptr), 0);
    ASSERT_EQ(createIEtable(), 0);
    ASSERT_EQ(createETtable(), 0);
    ASSERT_EQ(createIZtable(), 0);
    ASSERT_EQ(createQStable(), 0);
    const char *stamp = "2024/06/01 09:30:00";

    // Receiver: nothing known of the file yet.
    QSelem qs{};
    ASSERT_EQ(getQSelemByDtVd(stamp, "PAYROLL", "ORIG", &qs), RPDSQL_NO_ROW);
    IEelem ie{};
    ASSERT_EQ(getIEelemByDtVd(stamp, "PAYROLL", "ORIG", &ie), RPDSQL_NO_ROW);
    // With autocommit off, the drawn number, the IE row and its ET row belong to one transaction
    // until autocommit is switched on again.
    ASSERT_EQ(sqlSetAutocommOff(), 0);
    int32_t cnie = 0;
    ASSERT_EQ(rpddcn(&cnie), 0);
    ie = incoming(cnie, stamp);
    ASSERT_EQ(insIEelem(&ie), 0);
    ETelem et{};
    put(et.UID, "frank");
    put(et.SIDDEST, "LOCAL");
    // CNIE ties the addressee to its incoming file; the monitor's part below finds the row by this
    // number and SIDDEST.
    et.CNIE = cnie;
    put(et.VDSN, "PAYROLL");
    put(et.CODE, "X");
    put(et.SIDNEIGHB, "PARTNER");
    put(et.STATUSET, "qn");
    ASSERT_EQ(insETelem(&et), 0);
    ASSERT_EQ(sqlSetAutocommOn(), 0);

    IEelem end{};
    end.CN = cnie;
    end.CNTRECORD = 10;
    end.CNTBYTE = 5000000000LL;
    ASSERT_EQ(updIECntRecByt(&end), 0);
    put(end.DTRECEIVED, "2024/06/01 09:31:00");
    ASSERT_EQ(updIEDtreceived(&end), 0);

    // Monitor: one delivery per local recipient.
    ETelem h{};
    int rc = getETelemListByCnieSid(cnie, "LOCAL", &h);
    // The rows are copied into a container of their own, which is why locals can still be used
    // after the list has been freed.
    auto locals = zyn::rowtest::chain(rc, h);
    (void)freeETlist(&h);
    ASSERT_EQ(locals.size(), 1u);
    ASSERT_EQ(sqlSetAutocommOff(), 0);
    int32_t cniz = 0;
    ASSERT_EQ(rpddcn(&cniz), 0);
    IZelem iz{};
    iz.CN = cniz;
    iz.CNIE = cnie;
    put(iz.UID, locals[0].UID);
    put(iz.CID, locals[0].CID);
    put(iz.DSNTEMP, "/tmp/zyn.recv");
    ASSERT_EQ(insIZelem(&iz), 0);
    // The whole ET row is copied so that its identifying columns are present; CNIZ is the one
    // field changed, linking the addressee to its delivery.
    ETelem link = locals[0];
    link.CNIZ = cniz;
    ASSERT_EQ(updETCniz(&link), 0);
    IEelem cnt{};
    cnt.CN = cnie;
    cnt.CNTIZANDSE = 1;
    ASSERT_EQ(updIECntizandse(&cnt), 0);
    ASSERT_EQ(sqlSetAutocommOn(), 0);

    // Delivered: the response for the originator.
    ASSERT_EQ(sqlSetAutocommOff(), 0);
    cnt.CNTACKN = 1;
    ASSERT_EQ(updIECntackn(&cnt), 0);
    int32_t cnqs = 0;
    ASSERT_EQ(rpddcn(&cnqs), 0);
    QSelem resp{};
    resp.CN = cnqs;
    resp.CNIE = cnie;
    // The response runs the other way from the file: LOCAL is now the origin and ORIG the
    // destination, while VDSN and DTAVAIL repeat the file's identity.
    put(resp.SIDORIG, "LOCAL");
    put(resp.SIDDEST, "ORIG");
    put(resp.VDSN, "PAYROLL");
    put(resp.DTAVAIL, stamp);
    put(resp.SIDNEIGHB, "PARTNER");
    ASSERT_EQ(insQSelem(&resp), 0);
    ETelem done{};
    done.CNIE = cnie;
    put(done.STATUSET, "en");
    ASSERT_EQ(updETStatusetByCnie(&done), 0);
    ASSERT_EQ(sqlSetAutocommOn(), 0);

    // Read back.
    IEelem gie{};
    ASSERT_EQ(getIEelemByCn(cnie, &gie), 0);
    EXPECT_EQ(gie.CNTBYTE, 5000000000LL);
    EXPECT_EQ(gie.CNTIZANDSE, 1);
    EXPECT_EQ(gie.CNTACKN, 1);
    EXPECT_STREQ(gie.DTRECEIVED, "2024/06/01 09:31:00");
    ETelem get{};
    ASSERT_EQ(getETelemByCniz(cniz, &get), 0);
    EXPECT_STREQ(get.UID, "frank");
    EXPECT_STREQ(get.STATUSET, "en");
    // The same call found one row while STATUSET was qn; after the change to en it must find none.
    EXPECT_EQ(getETelemListByCnieSid(cnie, "LOCAL", &h), RPDSQL_NO_ROW) << "nothing queued is left";
    IZelem giz{};
    ASSERT_EQ(getIZelemByCn(cniz, &giz), 0);
    EXPECT_EQ(giz.CNIE, cnie);
    EXPECT_STREQ(giz.UID, "frank");
    QSelem gqs{};
    ASSERT_EQ(getQSelemByCnie(cnie, &gqs), 0);
    EXPECT_EQ(gqs.CN, cnqs);
    QSelem sid{};
    // PARTNER is stored in this response as SIDNEIGHB alone, so the list is selected by the
    // neighbour and not by either end.
    rc = getQSelemListBySid("PARTNER", &sid);
    EXPECT_EQ(zyn::rowtest::chain_length(rc, sid), 1);
    (void)freeQSlist(&sid);

    // A second offer of the same file: the response shows it was received.
    QSelem again{};
    EXPECT_EQ(getQSelemByDtVd(stamp, "PAYROLL", "LOCAL", &again), 0);
    EXPECT_EQ(again.CNIE, cnie);
  });
}

}  // namespace
