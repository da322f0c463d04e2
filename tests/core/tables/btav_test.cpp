// Tests of the user module BT and the connection-statistics module AV: the
// conformance table for both, the password kept out of the trace, the
// current time for an empty connection stamp, counts and deletes by station.
#include "core/tables/btav.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "tests/core/tables/rows_util.h"
#include "tests/core/tables/tab_conformance.h"
#include "tests/core/tables/tab_fixture.h"
#include "util/kox_dattim.h"

namespace {

using zyn::rowtest::put;

// Turns the test's number k into the text key, for example 3 into "user3". The same function
// builds the stored row and serves as the key text of the conformance case, so both must stay in
// step.
std::string uid_of(int k) { return "user" + std::to_string(k); }
std::string sid_of(int k) { return "S" + std::to_string(k); }

// Fields not set here stay empty because the record is value-initialised. The password is built
// from the uid behind a common prefix, so one search for that prefix covers every user made here.
// USERSID is the same for all of them, so a read by station is only unambiguous while the table
// holds one user.
BTelem user(const std::string &uid) {
  BTelem r{};
  put(r.UID, uid);
  put(r.NAMEUSR, "Name of " + uid);
  put(r.PRIVUSR, "U");
  put(r.LANGUAGE, "E");
  put(r.PASSWORD, "Secr3t-" + uid);
  put(r.USERSID, "HOME");
  return r;
}

// DTLASTCONN needs a fixed text here, since the insert replaces an empty one with the current
// time. Rows may share a SID as long as their ZYNID differs.
AVelem stats(const std::string &sid, int32_t zynid) {
  AVelem r{};
  put(r.SID, sid);
  put(r.DTLASTCONN, "2024/04/04 04:04:04");
  r.ZYNID = zynid;
  return r;
}

zyn::tabtest::Case bt_case() {
  return zyn::tabtest::keyed(
             tabcols::kBT, createBTtable, [](int k, const std::string &) { return user(uid_of(k)); }, insBTelem,
             getBTelemByUid, zyn::tabtest::list_of(getBTelemList, freeBTlist), delBTelem, "UID", nullptr, uid_of)
      .updating([](int k) { BTelem r = user(uid_of(k)); put(r.PRIVUSR, "O"); return updBTelem(&r); }, 0);
}

// The case is filled by hand because AV is addressed in two ways: reads and updates go by the SID
// text, while the delete and the raw read go by the ZYNID number. Using k for both keeps them on
// one row: k = 4 gives SID "S4" and ZYNID 4.
zyn::tabtest::Case av_case() {
  zyn::tabtest::Case c;
  c.name = "AV";
  c.create = createAVtable;
  c.insert = [](int k, const std::string &date) {
    AVelem r = stats(sid_of(k), k);
    // The date under test goes into DTLASTERR, where an empty text is stored as 0. DTLASTCONN
    // would turn it into the current time.
    put(r.DTLASTERR, date);
    return insAVelem(&r);
  };
  c.get = zyn::tabtest::read_by(zyn::tabtest::by_text(getAVelemBySid, sid_of), &AVelem::SID, &AVelem::DTLASTERR);
  c.key_text = sid_of;
  c.list = zyn::tabtest::list_of(getAVelemList, freeAVlist);
  c.update = [](int k) {
    AVelem r = stats(sid_of(k), k);
    r.CNTIN = 2;
    r.CNTCONN = 3;
    return updAVCntin(&r);
  };
  c.update_absent = 0;
  c.del = delAVelem;
  // Reads the stored integer straight from the column, past the module's conversion to text.
  c.stored_date = [](int k) { return zyn::rowtest::raw_int("AV", "DTLASTERR", "ZYNID", k); };
  return c;
}

class BtAvTest : public zyn::tabtest::TabTest {};

TEST_F(BtAvTest, Conformance) {
  zyn::tabtest::in_child([] {
    zyn::tabtest::check_module(bt_case());
    zyn::tabtest::check_module(av_case());
  });
}

TEST_F(BtAvTest, UserPasswordStaysOutOfTheTrace) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createBTtable(), 0);
    BTelem r = user("ivan");
    ASSERT_EQ(insBTelem(&r), 0);
    EXPECT_EQ(insBTelem(&r), DBI_E_NO_DUP);
    BTelem got{};
    ASSERT_EQ(getBTelemByUid("ivan", &got), 0);
    EXPECT_STREQ(got.PASSWORD, "Secr3t-ivan") << "stored as the caller gives it";
    ASSERT_EQ(getBTelemByUsersid("HOME", &got), 0);
    EXPECT_STREQ(got.UID, "ivan");
    EXPECT_EQ(delBTelem("nobody"), DBI_W_END_FETCH);
  });
  EXPECT_EQ(trace_count("insBTelem exec_insert returns 256274"), 1);
  // The two inserts of this record leave a single line with its fields. The empty pair is a field
  // that user() does not set, and no position shows the password.
  EXPECT_EQ(trace_count("insBTelem >ivan< >Name of ivan< >U< >< >E< >HOME<"), 1);
  // Searches the whole trace, so the reads and the delete are covered as well as the inserts.
  EXPECT_EQ(trace().find("Secr3t"), std::string::npos);
  EXPECT_EQ(trace_count("delBTelem exec_delete returns 256180"), 1);
}

TEST_F(BtAvTest, UserReadsKeepTheCallersFields) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createBTtable(), 0);
    // Every field checked below is filled first, so that a miss which cleared the record would
    // show. A miss only writes the search key into it.
    BTelem keep = user("old");
    EXPECT_EQ(getBTelemByUid("nobody", &keep), RPDSQL_NO_ROW);
    EXPECT_STREQ(keep.UID, "nobody");
    EXPECT_STREQ(keep.NAMEUSR, "Name of old");
    EXPECT_EQ(getBTelemByUsersid("NOSTATION", &keep), RPDSQL_NO_ROW);
    EXPECT_STREQ(keep.USERSID, "NOSTATION");
    EXPECT_STREQ(keep.PRIVUSR, "U");
  });
}

TEST_F(BtAvTest, EmptyConnectionStampIsNow) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createAVtable(), 0);
    AVelem r = stats("S1", 5);
    put(r.DTLASTCONN, "");
    // The stamp comes from the same clock as kox_time; time() reads a
    // coarser one that can lag it by a tick at the turn of a second.
    const int32_t before = kox_time(nullptr);
    ASSERT_EQ(insAVelem(&r), 0);
    const int32_t after = kox_time(nullptr);
    // The second may turn during the insert, so the stored value is checked against a range. The
    // text read back is then compared with exactly this stored value.
    const int32_t stored = zyn::rowtest::raw_int("AV", "DTLASTCONN", "ZYNID", 5);
    EXPECT_GE(stored, before);
    EXPECT_LE(stored, after);
    EXPECT_EQ(zyn::rowtest::raw_int("AV", "DTLASTERR", "ZYNID", 5), 0);
    AVelem got{};
    ASSERT_EQ(getAVelemBySid("S1", &got), 0);
    EXPECT_EQ(std::string(got.DTLASTCONN), zyn::tabtest::date_of(stored));
    EXPECT_STREQ(got.DTLASTERR, "");
    EXPECT_EQ(got.ZYNID, 5);
  });
}

TEST_F(BtAvTest, StatisticsByStation) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createAVtable(), 0);
    // Two rows share S1, so updates by station have more than one row to reach, and S2 is the
    // control.
    AVelem a = stats("S1", 1), b = stats("S1", 2), c = stats("S2", 3);
    for (AVelem *r : {&a, &b, &c}) ASSERT_EQ(insAVelem(r), 0);
    EXPECT_EQ(getAVCountBySid("S1"), 2);
    EXPECT_EQ(getAVCountBySid("S9"), 0);

    // ZYNID 0 belongs to no row; the updates below find their rows by SID alone. The record is
    // reused from call to call and keeps the values set earlier.
    AVelem u = stats("S1", 0);
    u.CNTOUT = 4;
    u.CNTCONN = 6;
    u.CNTERRCONN = 1;
    put(u.DTLASTCONN, "2024/04/05 05:05:05");
    ASSERT_EQ(updAVConnect(&u), 0);
    put(u.DTLASTERR, "2024/04/05 06:00:00");
    u.CNTERRCONN = 2;
    ASSERT_EQ(updAVErrconn(&u), 0);
    AVelem h{};
    int rc = getAVelemListList("S1", &h);
    // The rows are collected before the list is freed, because they are examined afterwards.
    auto rows = zyn::rowtest::chain(rc, h);
    (void)freeAVlist(&h);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto &r : rows) {
      EXPECT_STREQ(r.SID, "S1");
      EXPECT_STREQ(r.DTLASTCONN, "2024/04/05 05:05:05") << "every row of the station";
      // The column does hold 4, as the single read below shows; the list leaves the field at 0.
      EXPECT_EQ(r.CNTOUT, 0) << "not read by this list";
    }
    AVelem got{};
    ASSERT_EQ(getAVelemBySid("S1", &got), 0);
    EXPECT_EQ(got.CNTOUT, 4);
    EXPECT_EQ(got.CNTERRCONN, 2);
    EXPECT_STREQ(got.DTLASTERR, "2024/04/05 06:00:00");

    put(u.DTLASTCONN, "2024/04/06 00:00:00");
    ASSERT_EQ(updAVDtlastconn(&u), 0);
    u.CNTIN = 7;
    ASSERT_EQ(updAVCntin(&u), 0);
    u.CNTOUT = 8;
    ASSERT_EQ(updAVCntout(&u), 0);
    ASSERT_EQ(getAVelemBySid("S1", &got), 0);
    EXPECT_EQ(got.CNTIN, 7);
    EXPECT_EQ(got.CNTOUT, 8);
    EXPECT_STREQ(got.DTLASTCONN, "2024/04/06 00:00:00");

    EXPECT_EQ(delAVelem(99), DBI_W_END_FETCH);
    // A null station is accepted with 0 and removes nothing from S1: the next delete still finds
    // rows there, otherwise it would return DBI_W_END_FETCH as the last one does.
    EXPECT_EQ(delAVelemBySid(nullptr), 0);
    EXPECT_EQ(delAVelemBySid("S1"), 0);
    EXPECT_EQ(getAVCountBySid("S1"), 0);
    AVelem z = stats("S2", 0);
    z.ZYNID = 30;
    // Here ZYNID is the new value and SID selects the row, so the S2 row goes from 3 to 30.
    ASSERT_EQ(updAVZynid(&z), 0);
    ASSERT_EQ(getAVelemBySid("S2", &got), 0);
    EXPECT_EQ(got.ZYNID, 30);
    EXPECT_EQ(delAVelemBySid("S1"), DBI_W_END_FETCH);
  });
  EXPECT_EQ(trace_count("delAVelem for 99"), 0) << "a missing row is not traced";
  // Comes from the second delete of S1, which finds no row. The delete by station is traced under
  // the name delAVelem.
  EXPECT_EQ(trace_count("delAVelem for S1 exec_delete returns 256180"), 1);
}

}  // namespace
