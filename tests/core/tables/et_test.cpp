// Tests of the recipient module ET: the conformance table, the blank-key
// rules, the five-column key, the queued-only lists and updates, and the
// deletes by a command number.
#include "core/tables/et.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/core/tables/rows_util.h"
#include "tests/core/tables/tab_conformance.h"
#include "tests/core/tables/tab_fixture.h"

namespace {

using zyn::rowtest::put;

// CID is left empty, and the status defaults to "qn", the queued state that the lists and several
// updates require. Passing "en" makes an ended row.
ETelem recipient(const std::string &uid, const std::string &dest, int32_t cnse, int32_t cnie,
                 const std::string &status = "qn") {
  ETelem r{};
  put(r.UID, uid);
  put(r.SIDDEST, dest);
  r.CNSE = cnse;
  r.CNIE = cnie;
  put(r.VDSN, "FILE.A");
  put(r.CODE, "A");
  put(r.STATUSET, status);
  return r;
}

// Only CNSE varies with k; the other four key columns stay the same in every row. The case is
// filled by hand because the key has five parts and no single text or number covers it.
zyn::tabtest::Case et_case() {
  zyn::tabtest::Case c;
  c.name = "ET";
  c.create = createETtable;
  c.insert = [](int k, const std::string &) {
    ETelem r = recipient("", "DEST", k, 0);
    return insETelem(&r);
  };
  c.get = [](int k) {
    ETelem r{};
    // The link points to the record itself before the read, so finding it null afterwards proves
    // that the read resets it.
    r.next = &r;
    const int rc = getETelemByKey(" ", " ", "DEST", k, 0, &r);
    return zyn::tabtest::Case::Got{rc, std::to_string(r.CNSE), r.next == nullptr, ""};
  };
  c.key_text = zyn::tabtest::number_text;
  c.list = zyn::tabtest::list_of(getETelemList, freeETlist);
  c.update = [](int k) {
    ETelem r = recipient("", "DEST", k, 0);
    // CNSK is not part of the key, so the changed row can still be found by the same k.
    r.CNSK = 9;
    return updETelem(&r);
  };
  c.update_absent = 0;  // SQL form
  // The insert turned the empty UID and CID into one blank, so the delete must pass blanks. Empty
  // strings would match nothing, and the result would still be 0.
  c.del = [](int k) { return delETelem(" ", " ", "DEST", k, 0); };
  c.delete_absent = 0;  // SQL form
  return c;
}

class EtTest : public zyn::tabtest::TabTest {};

TEST_F(EtTest, Conformance) {
  zyn::tabtest::in_child([] { zyn::tabtest::check_module(et_case()); });
}

TEST_F(EtTest, EmptyUidAndCidAreWrittenAsOneBlank) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createETtable(), 0);
    ETelem r = recipient("", "DEST", 1, 0);
    ASSERT_EQ(insETelem(&r), 0);
    EXPECT_STREQ(r.UID, " ") << "the caller's record is changed";
    EXPECT_STREQ(r.CID, " ");
    EXPECT_EQ(zyn::rowtest::raw_text("ET", "UID", "CNSE", 1), " ");
    EXPECT_EQ(zyn::rowtest::raw_text("ET", "CID", "CNSE", 1), " ");

    ETelem got{};
    EXPECT_EQ(getETelemByKey(" ", " ", "DEST", 1, 0, &got), 0);
    EXPECT_STREQ(got.VDSN, "FILE.A");

    ETelem miss{};
    // The search uses the key as given, while the record handed back gets the blank form. The two
    // can therefore differ after a miss.
    EXPECT_EQ(getETelemByKey("", "", "DEST", 1, 0, &miss), RPDSQL_NO_ROW) << "an empty UID is not the blank";
    EXPECT_STREQ(miss.UID, " ") << "but the record returns the blank";
    EXPECT_STREQ(miss.CID, " ");
    EXPECT_STREQ(miss.SIDDEST, "DEST");
    EXPECT_EQ(miss.CNSE, 1);

    // The full rewrite blanks the key the same way and so finds the row.
    ETelem upd = recipient("", "DEST", 1, 0);
    put(upd.VDSN, "FILE.B");
    ASSERT_EQ(updETelem(&upd), 0);
    EXPECT_STREQ(upd.UID, " ");
    ASSERT_EQ(getETelemByKey(" ", " ", "DEST", 1, 0, &got), 0);
    EXPECT_STREQ(got.VDSN, "FILE.B");

    // The other functions pass the key as they get it.
    ETelem other = recipient("", "DEST", 1, 0);
    other.CNIZ = 5;
    other.CNIE = 0;
    // The return value does not tell whether a row was changed, so the test has to read CNIZ back.
    ASSERT_EQ(updETCniz(&other), 0);
    ASSERT_EQ(getETelemByKey(" ", " ", "DEST", 1, 0, &got), 0);
    EXPECT_EQ(got.CNIZ, 0) << "an empty UID in updETCniz matches no blank key";
  });
}

TEST_F(EtTest, TheFiveColumnsFormTheKey) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createETtable(), 0);
    ETelem a = recipient("bob", "DEST", 3, 10);
    ETelem b = recipient("bob", "DEST", 3, 11);
    ASSERT_EQ(insETelem(&a), 0);
    ASSERT_EQ(insETelem(&b), 0) << "a different CNIE is a different key";
    ETelem again = recipient("bob", "DEST", 3, 11);
    EXPECT_EQ(insETelem(&again), DBI_E_NO_DUP);

    ETelem got{};
    // A leftover value in a field the stored row has as 0 shows that a successful read overwrites
    // it.
    got.CNIZ = 99;
    ASSERT_EQ(getETelemByCnse(3, &got), 0);
    EXPECT_EQ(got.CNSE, 3);
    EXPECT_STREQ(got.UID, "bob");
    // Both rows have CNSE 3 and the read promises neither of them, so either CNIE is accepted.
    EXPECT_TRUE(got.CNIE == 10 || got.CNIE == 11);
    EXPECT_EQ(got.CNIZ, 0);

    ETelem miss{};
    put(miss.VDSN, "keep");
    EXPECT_EQ(getETelemByCnie(55, &miss), RPDSQL_NO_ROW);
    EXPECT_STREQ(miss.VDSN, "keep") << "no read clears the record";
    EXPECT_EQ(miss.CNIE, 55);
  });
}

TEST_F(EtTest, ListsTakeOnlyQueuedRows) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createETtable(), 0);
    // The first four rows share CNIE 40 and the last two share CNSE 7. Each group has one ended
    // row, u4 and u6, which the lists must leave out.
    ETelem rows[] = {recipient("u1", "LOCAL", 0, 40), recipient("u2", "LOCAL", 0, 40),
                     recipient("u3", "FAR1", 0, 40), recipient("u4", "FAR2", 0, 40, "en"),
                     recipient("u5", "D1", 7, 0), recipient("u6", "D2", 7, 0, "en")};
    for (ETelem &r : rows) ASSERT_EQ(insETelem(&r), 0);

    // One head record serves all three lists, so each list is copied out and freed before the next
    // one is read.
    ETelem h{};
    int rc = getETelemListByCnse(7, &h);
    auto by_se = zyn::rowtest::chain(rc, h);
    (void)freeETlist(&h);
    ASSERT_EQ(by_se.size(), 1u);
    EXPECT_STREQ(by_se[0].UID, "u5");
    EXPECT_EQ(by_se[0].CNSE, 7);

    rc = getETelemListByCnieSid(40, "LOCAL", &h);
    auto local = zyn::rowtest::chain(rc, h);
    (void)freeETlist(&h);
    ASSERT_EQ(local.size(), 2u);
    for (const auto &r : local) {
      EXPECT_EQ(r.CNIE, 40);
      EXPECT_STREQ(r.SIDDEST, "LOCAL");
    }

    rc = getETelemListByCnieNotSid(40, "LOCAL", &h);
    auto far = zyn::rowtest::chain(rc, h);
    (void)freeETlist(&h);
    ASSERT_EQ(far.size(), 1u) << "the ended row to FAR2 is skipped";
    EXPECT_STREQ(far[0].SIDDEST, "FAR1");
    EXPECT_EQ(far[0].CNIE, 40);

    // Forwarding: every queued row of the file to another station gets the
    // forwarding entry.
    ETelem fwd{};
    // SIDDEST names the station to leave out, not the one to change; CNIE selects the file and
    // CNSE is the new value.
    fwd.CNIE = 40;
    put(fwd.SIDDEST, "LOCAL");
    fwd.CNSE = 88;
    ASSERT_EQ(updETCnse(&fwd), 0);
    ETelem got{};
    // CNSE is part of the key, so the update moves the row: u3 is now found under 88 instead of 0.
    // The rows u4 and u1 are still found under 0.
    ASSERT_EQ(getETelemByKey("u3", " ", "FAR1", 88, 40, &got), 0);
    ASSERT_EQ(getETelemByKey("u4", " ", "FAR2", 0, 40, &got), 0) << "the ended row keeps its CNSE";
    ASSERT_EQ(getETelemByKey("u1", " ", "LOCAL", 0, 40, &got), 0);
  });
}

TEST_F(EtTest, QueuedOnlyUpdatesLeaveEndedRows) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createETtable(), 0);
    ETelem a = recipient("", "D1", 5, 0);
    ETelem b = recipient("", "D2", 5, 0);
    ASSERT_EQ(insETelem(&a), 0);
    ASSERT_EQ(insETelem(&b), 0);

    // UID stays empty although the stored rows hold a blank, and the updates still find D1, so
    // they do not compare UID.
    ETelem u{};
    u.CNSE = 5;
    put(u.SIDDEST, "D1");
    put(u.SIDNEIGHB, "N1");
    ASSERT_EQ(updETSidneighb(&u), 0);
    u.CNSK = 66;
    ASSERT_EQ(updETCnsk(&u), 0);
    ETelem got{};
    // Only D1 may carry 66; D2 has the same CNSE but another destination.
    ASSERT_EQ(getETelemByCnsk(66, &got), 0);
    EXPECT_STREQ(got.SIDDEST, "D1");
    EXPECT_STREQ(got.SIDNEIGHB, "N1");

    u.CNIE = 70;
    ASSERT_EQ(updETCnie(&u), 0);
    ASSERT_EQ(getETelemByCnie(70, &got), 0);
    EXPECT_EQ(got.CNSK, 66);

    put(u.STATUSET, "en");
    ASSERT_EQ(updETStatusetByCnse(&u), 0);
    u.CNSK = 67;
    // The 0 says nothing about rows changed; the failed read for 67 is the real check.
    EXPECT_EQ(updETCnsk(&u), 0) << "nothing queued is left; 0 all the same";
    EXPECT_EQ(getETelemByCnsk(67, &got), RPDSQL_NO_ROW);
    // CNIZ is 0 in both rows, so either may come back. The check holds because the update by CNSE
    // ended both.
    ASSERT_EQ(getETelemByCniz(0, &got), 0);
    EXPECT_STREQ(got.STATUSET, "en");

    put(u.STATUSET, "qn");
    // This update also reaches ended rows, unlike updETCnsk, and so can put a row back in the
    // queue. It selects by the CNIE 70 set above.
    ASSERT_EQ(updETStatusetByCnie(&u), 0);
    ASSERT_EQ(getETelemByCnie(70, &got), 0);
    EXPECT_STREQ(got.STATUSET, "qn");
  });
}

TEST_F(EtTest, DeletesByCommandNumber) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createETtable(), 0);
    // These deletes report a missing row, whereas delETelem with the full key returns 0 for one.
    EXPECT_EQ(delETelemByCnse(4), DBI_W_END_FETCH);
    EXPECT_EQ(delETelemByCnie(4), DBI_W_END_FETCH);
    // The number 4 stands in CNSE for two rows and in CNIE for the third, so a delete that used
    // the wrong column would leave a different count.
    ETelem a = recipient("", "D1", 4, 0);
    ETelem b = recipient("", "D2", 4, 0);
    ETelem c = recipient("", "D3", 0, 4);
    for (ETelem *r : {&a, &b, &c}) ASSERT_EQ(insETelem(r), 0);
    EXPECT_EQ(delETelemByCnse(4), 0);
    ETelem h{};
    int rc = getETelemList(&h);
    EXPECT_EQ(zyn::rowtest::chain_length(rc, h), 1);
    (void)freeETlist(&h);
    EXPECT_EQ(delETelemByCnie(4), 0);
    EXPECT_EQ(getETelemList(&h), RPDSQL_NO_ROW);
  });
  // Only the first call, on the empty table, gives this line; the later delete finds its rows.
  EXPECT_EQ(trace_count("delETelemByCnse exec_delete returns 256180"), 1);
}

}  // namespace
