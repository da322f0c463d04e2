// Tests of the send-entry module SE: the shared conformance table, the reads
// that keep the caller's fields, the label list, the counter updates through
// the prepared condition, and a send-like sequence (SE, VD, ET and KT rows
// made in one transaction bracket and read back through the modules).
#include "core/tables/se.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/et.h"
#include "core/tables/kt.h"
#include "core/tables/lc.h"
#include "core/tables/vd.h"
#include "tests/core/tables/rows_util.h"
#include "tests/core/tables/tab_conformance.h"
#include "tests/core/tables/tab_fixture.h"

namespace {

using zyn::rowtest::put;

// The record starts zeroed, so every field not set here is 0 or empty text. Tests that compare
// whole records or check untouched counters depend on that. An omitted date leaves DTSCHEDUSR
// empty.
SEelem entry(int32_t cn, const std::string &label = "", const std::string &date = "") {
  SEelem r{};
  r.CN = cn;
  put(r.UIDSENDER, "alice");
  put(r.ACCTSENDER, "acct");
  put(r.SIDSENDER, "LOCAL");
  put(r.DTSCHEDUSR, date);
  put(r.SEUSRLABEL, label);
  put(r.INFOTYPE, "D");
  return r;
}

// The conformance table calls the row builder with a key and a date. The date goes into
// DTSCHEDUSR, the column named last in the call, and the label stays empty, so these rows differ
// in key and date alone.
zyn::tabtest::Case se_case() {
  return zyn::tabtest::keyed(tabcols::kSE, createSEtable, [](int k, const std::string &d) { return entry(k, "", d); },
                             insSEelem, getSEelemByCn, zyn::tabtest::list_of(getSEelemList), delSEelem, "CN",
                             "DTSCHEDUSR")
      .updating([](int k) { SEelem r = entry(k); r.CNTSK = 3; return updSEelem(&r); }, 0);  // SQL form
}

class SeTest : public zyn::tabtest::TabTest {};

TEST_F(SeTest, Conformance) {
  zyn::tabtest::in_child([] { zyn::tabtest::check_module(se_case()); });
}

TEST_F(SeTest, MissKeepsTheCallersFields) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createSEtable(), 0);
    SEelem r{};
    put(r.UIDSENDER, "old user");
    put(r.DTSCHEDUSR, "2020/01/01 00:00:00");
    r.CNTSK = 5;
    SEelem want = r;
    // The read is expected to write the searched key into the record even when it finds nothing.
    // The expected record is therefore the caller's own with CN changed from 0 to 12, while the
    // old user, the date and CNTSK 5 stay.
    want.CN = 12;
    zyn::rowtest::expect_miss(tabcols::kSE, r, want, [](SEelem *x) { return getSEelemByCn(12, x); });
  });
  // The trace is counted after in_child has returned, when the lines of the miss have been
  // written. One failed read must leave exactly one such line.
  EXPECT_EQ(trace_count("getSEelemByCn select returns 24200000"), 1);
}

TEST_F(SeTest, ColumnsRoundTripWithCidBeforeAccount) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createSEtable(), 0);
    SEelem r = entry(20, "LAB", "2024/07/01 08:09:10");
    put(r.CIDSENDER, "CID12345678");
    // The three counters get different values, 33, 2 and 1, so two columns swapped between insert
    // and read would show up as a difference.
    r.CNIE = 33;
    r.CNTSK = 2;
    r.CNTACKN = 1;
    ASSERT_EQ(insSEelem(&r), 0);
    SEelem got{};
    ASSERT_EQ(getSEelemByCn(20, &got), 0);
    EXPECT_EQ(zyn::rowtest::column_differences(tabcols::kSE, &r, &got), "");  // every column as written
    // These two reads name the column themselves instead of going through the module. If insert
    // and select both swapped ACCTSENDER and CIDSENDER, the round trip above would still agree,
    // but the raw text would not.
    EXPECT_EQ(zyn::rowtest::raw_text("SE", "ACCTSENDER", "CN", 20), "acct");
    EXPECT_EQ(zyn::rowtest::raw_text("SE", "CIDSENDER", "CN", 20), "CID12345678");
  });
}

TEST_F(SeTest, ListByLabelCarriesTheLabel) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createSEtable(), 0);
    // Rows 1 and 3 get the label CHAIN and row 2 gets OTHER, so the list must hold two rows and
    // leave out CN 2.
    for (int cn : {1, 2, 3}) {
      SEelem r = entry(cn, cn == 2 ? "OTHER" : "CHAIN");
      ASSERT_EQ(insSEelem(&r), 0);
    }
    SEelem h{};
    const int rc = getSEelemListByLabel("CHAIN", &h);
    // The rows are taken into a container before the chain is freed. The assertions come after the
    // free, so a failing one cannot leave the chain allocated.
    auto rows = zyn::rowtest::chain(rc, h);
    zyn::rowtest::free_chain(h);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto &r : rows) {
      EXPECT_STREQ(r.SEUSRLABEL, "CHAIN");
      EXPECT_NE(r.CN, 2);
    }

    SEelem none{};
    SEelem marker{};
    // A null next could not show whether the call had written to it. Pointing it at a marker makes
    // any write visible, including a reset to null.
    none.next = &marker;
    EXPECT_EQ(getSEelemListByLabel("NOBODY", &none), RPDSQL_NO_ROW);
    EXPECT_EQ(none.next, &marker) << "the head's next stays as the caller left it";
  });
}

TEST_F(SeTest, CounterUpdatesUseOnePreparedCondition) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createSEtable(), 0);
    SEelem r = entry(5, "L", "2024/01/02 03:04:05");
    r.CNTSK = 2;
    ASSERT_EQ(insSEelem(&r), 0);

    // The absent key goes first on purpose. The update of key 5 that follows must bind its own CN
    // and must not be affected by the condition last used with 99.
    SEelem absent = entry(99);
    absent.CNTACKN = 4;
    EXPECT_EQ(updSECntackn(&absent), DBI_W_END_FETCH);

    // Apart from the key and the counters this record is empty. An update that wrote more than its
    // own column would blank UIDSENDER, SEUSRLABEL or DTSCHEDUSR in the stored row, and the checks
    // at the end would see it.
    SEelem upd{};
    upd.CN = 5;
    upd.CNTACKN = 2;
    EXPECT_EQ(updSECntackn(&upd), 0);
    upd.CNTSK = 7;
    EXPECT_EQ(updSECntsk(&upd), 0);

    SEelem got{};
    ASSERT_EQ(getSEelemByCn(5, &got), 0);
    EXPECT_EQ(got.CNTACKN, 2);
    // The row was inserted with CNTSK 2, so 7 can only come from updSECntsk.
    EXPECT_EQ(got.CNTSK, 7);
    // Nothing else of the row changed.
    EXPECT_STREQ(got.UIDSENDER, "alice");
    EXPECT_STREQ(got.SEUSRLABEL, "L");
    EXPECT_STREQ(got.DTSCHEDUSR, "2024/01/02 03:04:05");
  });
  // The one line belongs to the update of key 99. The successful update of key 5 must not add
  // another.
  EXPECT_EQ(trace_count("updSECntackn exec_update (4) returns 256180"), 1);
}

TEST_F(SeTest, DeleteOfAnAbsentKeyIsTraced) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createSEtable(), 0);
    // The table has just been created and is empty, so no row can match. The delete reports this
    // with a warning code and not with 0, and it also leaves a trace line.
    EXPECT_EQ(delSEelem(77), DBI_W_END_FETCH);
  });
  EXPECT_EQ(trace_count("delSEelem exec_delete returns 256180"), 1);
}

TEST_F(SeTest, TextWithoutItsNulIsRefused) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createSEtable(), 0);
    SEelem r = entry(6);
    // Every byte of the field is filled, including the last, so no terminating NUL is left inside
    // it. The module has to detect this from the field size, because reading on to a NUL would run
    // into the next field.
    std::memset(r.SIDSENDER, 'X', sizeof r.SIDSENDER);
    EXPECT_EQ(insSEelem(&r), DBI_E_TOO_LONG);
    // No row 6 exists here, so the code for over-long text shows that the refusal does not depend
    // on finding a row to update.
    EXPECT_EQ(updSEelem(&r), DBI_E_TOO_LONG);
    SEelem got{};
    EXPECT_EQ(getSEelemByCn(6, &got), RPDSQL_NO_ROW) << "nothing was written";
  });
}

// A send as the SEND command makes it: a command number, then SE, VD, two ET
// rows and the KT command inside one bracket.  A reader in another process
// waits for the bracket and then sees all of it.
TEST_F(SeTest, SendLikeSequenceInOneBracket) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createLCtable(), 0);
    // The counter row starts at 1, so the first number drawn below is 2. The reader process relies
    // on this: it looks for CN 2 without being told the number.
    ASSERT_EQ(rpdsql("INSERT INTO LC (CN) VALUES(1)", nullptr), 0);
    ASSERT_EQ(createSEtable(), 0);
    ASSERT_EQ(createVDtable(), 0);
    ASSERT_EQ(createETtable(), 0);
    ASSERT_EQ(createKTtable(), 0);
    (void)sqlCloseDB();  // the reader opens the database itself

    // The pipe has to exist before the fork so that both processes share it.
    zyn::tabtest::Pipe go;
    const pid_t reader = zyn::tabtest::fork_child([&] {
      ASSERT_EQ(go.wait(), 'x');
      // The SE table is held by the writer's bracket: this read waits for it.
      SEelem se{};
      ASSERT_EQ(getSEelemByCn(2, &se), 0);
      VDelem vd{};
      // The VD row is inserted after the signal was sent. Finding it here shows that the read of
      // SE really waited until the bracket ended and did not return early.
      EXPECT_EQ(getVDelemByCn(2, &vd), 0) << "the file description came with the entry";
      ETelem h{};
      const int rc = getETelemListByCnse(2, &h);
      EXPECT_EQ(zyn::rowtest::chain_length(rc, h), 2);
      (void)freeETlist(&h);
      KTelem kt{};
      EXPECT_EQ(getKTelemByCn(2, &kt), 0);
    });

    // From here until sqlSetAutocommOn the inserts form one transaction, including the number
    // drawn from LC.
    ASSERT_EQ(sqlSetAutocommOff(), 0);
    int32_t cn = 0;
    ASSERT_EQ(rpddcn(&cn), 0);
    ASSERT_EQ(cn, 2);
    SEelem se = entry(cn);
    ASSERT_EQ(insSEelem(&se), 0);
    // The signal must follow the SE insert, because that insert is what makes the reader wait.
    // Sent earlier, it could let the reader look at SE before the row existed and report a miss.
    go.signal();

    VDelem vd{};
    vd.CN = cn;
    put(vd.DSNLOCAL, "/data/out/invoice.txt");
    put(vd.RECFM, "T");
    vd.MAXRECL = 80;
    vd.APPROXSIZE = 3;
    put(vd.FILETYPE, " ");
    put(vd.DISP, "K");
    put(vd.CODE, "A");
    put(vd.STATUSDSN, "o");
    put(vd.VFTYP, "T");
    ASSERT_EQ(insVDelem(&vd), 0);
    // Both rows carry the same CNSE and differ in destination, which is why the list by CNSE must
    // return two.
    for (const char *dest : {"PARTNER1", "PARTNER2"}) {
      ETelem et{};
      put(et.SIDDEST, dest);
      et.CNSE = cn;
      put(et.VDSN, "INVOICE");
      put(et.CODE, "A");
      put(et.STATUSET, "qn");
      ASSERT_EQ(insETelem(&et), 0);
      // UID and CID were left empty in the record. The insert puts a single blank into the
      // caller's own copy, so the record differs from what was passed in.
      EXPECT_STREQ(et.UID, " ");
      EXPECT_STREQ(et.CID, " ");
    }
    KTelem kt{};
    kt.CN = cn;
    put(kt.CMDTYPE, "SE");
    kt.PRIORITY = 50;
    put(kt.DTCREATED, "2024/05/06 07:08:09");
    put(kt.STATUS, "qn");
    ASSERT_EQ(insKTelem(&kt), 0);
    // The bracket must end before the wait below. The reader is blocked on the SE table until
    // then, and waiting for it first would leave both processes waiting for each other.
    ASSERT_EQ(sqlSetAutocommOn(), 0);
    EXPECT_EQ(zyn::tabtest::wait_for(reader), 0);

    // Read back through the modules in this process.
    SEelem got{};
    ASSERT_EQ(getSEelemByCn(cn, &got), 0);
    EXPECT_STREQ(got.SIDSENDER, "LOCAL");
    VDelem vgot{};
    ASSERT_EQ(getVDelemByCn(cn, &vgot), 0);
    EXPECT_STREQ(vgot.DSNLOCAL, "/data/out/invoice.txt");
    EXPECT_EQ(vgot.MAXRECL, 80);
    ETelem h{};
    const int rc = getETelemListByCnse(cn, &h);
    auto rows = zyn::rowtest::chain(rc, h);
    (void)freeETlist(&h);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto &r : rows) {
      EXPECT_EQ(r.CNSE, cn);
      EXPECT_STREQ(r.STATUSET, "qn");
    }
    KTelem kgot{};
    ASSERT_EQ(getKTelemByCn(cn, &kgot), 0);
    EXPECT_STREQ(kgot.CMDTYPE, "SE");
    EXPECT_STREQ(kgot.STATUS, "qn");
  });
  // The trace is printed only when a check has failed, so a passing run stays quiet.
  if (HasFailure()) std::cerr << trace();
}

}  // namespace
