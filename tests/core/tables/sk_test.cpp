// Tests of the send-job module SK: the conformance table, the 64-bit byte
// counter held as decimal text, DTAVAIL in UTC against the local send stamps
// under two time zones, the search by destination, file and stamp, the list
// by neighbour, and the shared prepared condition.
#include "core/tables/sk.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/core/tables/rows_util.h"
#include "tests/core/tables/tab_conformance.h"
#include "tests/core/tables/tab_fixture.h"

namespace {

using zyn::rowtest::put;

// CNSE is the number before CN, so job 31 belongs to entry 30. All jobs share the destination DEST
// and the file FILE.A unless a test changes them, which leaves CN, neighbour and stamp to tell
// rows apart.
SKelem job(int32_t cn, const std::string &neighb = "NEIGHB", const std::string &avail = "2024/03/01 10:00:00") {
  SKelem r{};
  r.CN = cn;
  r.CNSE = cn - 1;
  put(r.SIDNEIGHB, neighb);
  put(r.SIDDEST, "DEST");
  put(r.VDSN, "FILE.A");
  put(r.DTAVAIL, avail);
  return r;
}

// The date of the conformance rows goes into DTBEGSEND, a local stamp, while DTAVAIL keeps the
// fixed default of job. The unary plus turns the lambda, which captures nothing, into a plain
// function pointer.
zyn::tabtest::Case sk_case() {
  const auto row = [](int k, const std::string &date) {
    SKelem r = job(k);
    put(r.DTBEGSEND, date);
    return r;
  };
  return zyn::tabtest::keyed(tabcols::kSK, createSKtable, +row, insSKelem, getSKelemByCn,
                             zyn::tabtest::list_of(getSKelemList, freeSKlist), delSKelem, "CN", "DTBEGSEND")
      .updating([](int k) { SKelem r = job(k); r.CNTRECORD = 4; return updSKelem(&r); }, 0);
}

class SkTest : public zyn::tabtest::TabTest {};

TEST_F(SkTest, Conformance) {
  zyn::tabtest::in_child([] { zyn::tabtest::check_module(sk_case()); });
}

TEST_F(SkTest, ByteCounterKeepsSixtyFourBits) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createSKtable(), 0);
    struct Row {
      int32_t cn;
      int64_t bytes;
      const char *text;
    };
    // The values sit around the limits. 4294967296 is 2 to the power 32, so a cut to 32 bits would
    // give 0, and 5000000000 would become 705032704. 99999999999999 has 14 digits, the longest
    // count that is accepted here.
    const Row rows[] = {{1, 5000000000LL, "5000000000"},
                        {2, -12345, "-12345"},
                        {3, 0, "0"},
                        {4, 99999999999999LL, "99999999999999"},
                        {5, 4294967296LL, "4294967296"}};
    for (const Row &row : rows) {
      SKelem r = job(row.cn);
      r.CNTBYTE = row.bytes;
      ASSERT_EQ(insSKelem(&r), 0) << row.text;
      SKelem got{};
      ASSERT_EQ(getSKelemByCn(row.cn, &got), 0);
      EXPECT_EQ(got.CNTBYTE, row.bytes);
      // The stored text is read without the module, so a wrong conversion that insert and read
      // both made could not cancel out.
      EXPECT_EQ(zyn::rowtest::raw_text("SK", "CNTBYTE", "CN", row.cn), row.text);
    }
    // A count whose text would not fit the column is refused, not cut.
    SKelem big = job(6);
    // One more than the largest accepted value needs 15 digits, and the insert must fail instead
    // of storing a shortened number.
    big.CNTBYTE = 100000000000000LL;
    EXPECT_EQ(insSKelem(&big), DBI_E_TOO_LONG);

    SKelem upd{};
    upd.CN = 1;
    upd.CNTRECORD = 9;
    // This is 1099511627783. Its low 32 bits hold just 7, so a counter cut on the way through the
    // update would be noticed at once.
    upd.CNTBYTE = (int64_t{1} << 40) + 7;
    ASSERT_EQ(updSKCntRecByt(&upd), 0);
    SKelem got{};
    ASSERT_EQ(getSKelemByCn(1, &got), 0);
    EXPECT_EQ(got.CNTBYTE, (int64_t{1} << 40) + 7);
    EXPECT_EQ(got.CNTRECORD, 9);
    // The record still holds CNTRECORD 9 from the previous update. Here only the byte counter
    // changes, and it is again too large for 32 bits.
    upd.CNTBYTE = 6000000001LL;
    ASSERT_EQ(updSKCntbyte(&upd), 0);
    ASSERT_EQ(getSKelemByCn(1, &got), 0);
    EXPECT_EQ(got.CNTBYTE, 6000000001LL);
  });
}

// Written under one time zone and read under another: DTAVAIL (UTC) keeps its
// text, DTBEGSEND (local) shifts by the difference of the zones.
TEST_F(SkTest, DtavailIsUtcWhileTheSendStampsAreLocal) {
  zyn::tabtest::in_child([] {
    // In this notation the sign counts west of Greenwich, so AAA-5 is five hours ahead of UTC and
    // BBB+3 below is three hours behind.
    zyn::rowtest::set_tz("AAA-5");
    ASSERT_EQ(createSKtable(), 0);
    SKelem r = job(1, "NEIGHB", "2024/03/01 10:00:00");
    put(r.DTBEGSEND, "2024/03/01 10:00:00");
    put(r.DTENDSEND, "2024/03/01 11:00:00");
    ASSERT_EQ(insSKelem(&r), 0);
    // If the text were taken as local time, the stored number would be 18000 seconds, or five
    // hours, smaller: 1709269200.
    EXPECT_EQ(zyn::rowtest::raw_int("SK", "DTAVAIL", "CN", 1), 1709287200) << "10:00 UTC";
  });
  // The second block creates no table. It reads the row the first one left, so the time zone is
  // the one thing that changed between writing and reading.
  zyn::tabtest::in_child([] {
    zyn::rowtest::set_tz("BBB+3");
    SKelem got{};
    ASSERT_EQ(getSKelemByCn(1, &got), 0);
    EXPECT_STREQ(got.DTAVAIL, "2024/03/01 10:00:00");
    EXPECT_STREQ(got.DTBEGSEND, "2024/03/01 02:00:00") << "10:00 at +5 is 02:00 at -3";
    // The same shift as for the begin stamp: 11:00 at +5 is 06:00 UTC, which is 03:00 at -3.
    EXPECT_STREQ(got.DTENDSEND, "2024/03/01 03:00:00");
    // The search by stamp finds the job with the same UTC text.
    SKelem key{};
    put(key.SIDDEST, "DEST");
    put(key.VDSN, "FILE.A");
    put(key.DTAVAIL, "2024/03/01 10:00:00");
    EXPECT_EQ(getSKCnBySVD(&key), 0);
    EXPECT_EQ(key.CN, 1);
  });
}

TEST_F(SkTest, SearchByDestinationFileAndStamp) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createSKtable(), 0);
    // Jobs 10 and 11 have the same destination and file, so only the stamp can decide which of
    // them the search returns.
    SKelem a = job(10, "N1", "");
    ASSERT_EQ(insSKelem(&a), 0);
    SKelem b = job(11, "N1", "2024/03/01 10:00:00");
    ASSERT_EQ(insSKelem(&b), 0);

    SKelem key{};
    // No row has the number 555. It must be replaced on a hit, and on a miss further down it must
    // survive.
    key.CN = 555;
    put(key.SIDDEST, "DEST");
    put(key.VDSN, "FILE.A");
    put(key.CODE, "keep");
    EXPECT_EQ(getSKCnBySVD(&key), 0) << "an empty stamp searches for 0";
    EXPECT_EQ(key.CN, 10);
    EXPECT_STREQ(key.CODE, "keep") << "nothing else is touched";

    key.CN = 555;
    put(key.VDSN, "OTHER");
    // The record points at itself so that the reset of next can be seen. Unlike CN, next is
    // changed even when nothing is found.
    key.next = &key;
    EXPECT_EQ(getSKCnBySVD(&key), RPDSQL_NO_ROW);
    EXPECT_EQ(key.CN, 555) << "a miss keeps the caller's CN";
    EXPECT_EQ(key.next, nullptr);
  });
}

TEST_F(SkTest, ListByNeighbourFillsOnlyTheNumbers) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createSKtable(), 0);
    for (int cn : {21, 22, 23}) {
      SKelem r = job(cn, "N3");
      // A count other than 0 is stored so that the 0 expected from the list proves the column was
      // not read.
      r.CNTRECORD = 5;
      ASSERT_EQ(insSKelem(&r), 0);
    }
    SKelem other = job(24, "N9");
    ASSERT_EQ(insSKelem(&other), 0);

    SKelem none{};
    put(none.CODE, "keep");
    EXPECT_EQ(getSKelemListBySid("NOBODY", &none), RPDSQL_NO_ROW);
    EXPECT_STREQ(none.CODE, "keep") << "the head stays as it was";

    SKelem h{};
    const int rc = getSKelemListBySid("N3", &h);
    auto rows = zyn::rowtest::chain(rc, h);
    (void)freeSKlist(&h);
    ASSERT_EQ(rows.size(), 3u);
    for (const auto &r : rows) {
      EXPECT_GE(r.CN, 21);
      EXPECT_LE(r.CN, 23);
      EXPECT_EQ(r.CNTRECORD, 0);
      // Not even the neighbour used for the search is filled in. A caller that needs more than CN
      // has to read each job by its number.
      EXPECT_STREQ(r.SIDNEIGHB, "");
    }
  });
}

TEST_F(SkTest, SingleColumnUpdatesAndTheSharedCondition) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createSKtable(), 0);
    SKelem r = job(31);
    ASSERT_EQ(insSKelem(&r), 0);
    EXPECT_EQ(delSKelem(99), DBI_W_END_FETCH);

    // One record serves all the updates and collects values as it goes. VDSN and DTAVAIL stay
    // empty in it, so the checks at the end show that no update wrote a column outside its own
    // set.
    SKelem u{};
    u.CN = 31;
    put(u.CODE, "X");
    EXPECT_EQ(updSKCode(&u), 0);
    put(u.DSNTEMP, "/tmp/zyn.out");
    EXPECT_EQ(updSKDsntemp(&u), 0);
    put(u.DTBEGSEND, "2024/04/01 12:00:00");
    // The attempt and retry counters are set together with the begin stamp because updSKBegSend
    // takes all three from the record.
    u.CNTSENDATT = 2;
    u.CNTRETRY = 1;
    EXPECT_EQ(updSKBegSend(&u), 0);
    put(u.DTENDSEND, "2024/04/01 12:05:00");
    EXPECT_EQ(updSKDtendsend(&u), 0);
    u.CNTRECORD = 12;
    EXPECT_EQ(updSKCntrecord(&u), 0);
    u.CNQE = 77;
    EXPECT_EQ(updSKCnqe(&u), 0);

    SKelem got{};
    ASSERT_EQ(getSKelemByCn(31, &got), 0);
    EXPECT_STREQ(got.CODE, "X");
    EXPECT_STREQ(got.DSNTEMP, "/tmp/zyn.out");
    EXPECT_STREQ(got.DTBEGSEND, "2024/04/01 12:00:00");
    EXPECT_STREQ(got.DTENDSEND, "2024/04/01 12:05:00");
    EXPECT_EQ(got.CNTSENDATT, 2);
    EXPECT_EQ(got.CNTRETRY, 1);
    EXPECT_EQ(got.CNTRECORD, 12);
    EXPECT_EQ(got.CNQE, 77);
    EXPECT_STREQ(got.VDSN, "FILE.A");
    EXPECT_STREQ(got.DTAVAIL, "2024/03/01 10:00:00");

    // The same update that just succeeded for 31 is repeated with an absent key. It has to use the
    // new number, and the trace line checked below names 98.
    u.CN = 98;
    EXPECT_EQ(updSKCnqe(&u), DBI_W_END_FETCH);
  });
  EXPECT_EQ(trace_count("delSKelem exec_delete 99 returns 256180"), 1);
  EXPECT_EQ(trace_count("updSKCnqe exec_update 98 returns 256180"), 1);
}

TEST_F(SkTest, MissClearsTheRecord) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createSKtable(), 0);
    SKelem r = job(1);
    r.CNTBYTE = 77;
    put(r.DTBEGSEND, "2024/01/01 00:00:00");
    SKelem cleared{};
    // Here a miss gives back an empty record with just the searched key, so CNTBYTE 77, the begin
    // stamp and the texts set by job must all be gone. A caller cannot keep defaults in the record
    // across this read.
    cleared.CN = 4;
    zyn::rowtest::expect_miss(tabcols::kSK, r, cleared, [](SKelem *x) { return getSKelemByCn(4, x); });
  });
  EXPECT_EQ(trace_count("getSKelemByCn select 4 returns 24200000"), 1);
}

}  // namespace
