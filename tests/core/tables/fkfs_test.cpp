// Tests of the error tables FK and FS: the conformance table for both twins,
// reads of a key without a row, the silent delete of a missing row, a full
// 1024-character message, the empty list and the duplicate insert.
#include "core/tables/fkfs.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/core/tables/rows_util.h"
#include "tests/core/tables/tab_conformance.h"
#include "tests/core/tables/tab_fixture.h"

namespace {

using zyn::rowtest::put;

// FS is keyed by text while the tests count in integers; key 3 becomes "STATION3".
std::string sid_of(int k) { return "STATION" + std::to_string(k); }

// The error numbers differ from those in fs_row, so a value taken from the wrong table would be
// noticed.
FKelem fk_row(int32_t cn, const std::string &date = "") {
  FKelem r{};
  r.CN = cn;
  r.ERR = 125006;
  r.ERRNO = 4;
  r.ERRTYPE = 0;
  put(r.ERRMSG, "File size is too big.");
  put(r.DTCREATED, date);
  return r;
}

FSelem fs_row(const std::string &sid, const std::string &date = "") {
  FSelem r{};
  put(r.SID, sid);
  r.ERR = 123004;
  r.ERRNO = 0;
  put(r.ERRMSG, "Invalid password.");
  put(r.DTCREATED, date);
  return r;
}

// Bundles the FK functions for the shared conformance check; list_of pairs the list reader with
// the function that frees its result.
zyn::tabtest::Case fk_case() {
  return zyn::tabtest::keyed(tabcols::kFK, createFKtable, [](int k, const std::string &d) { return fk_row(k, d); },
                             insFKelem, getFKelemByCn, zyn::tabtest::list_of(getFKelemList, freeFKlist), delFKelem,
                             "CN", "DTCREATED");
}

zyn::tabtest::Case fs_case() {
  // The same sid_of builds the rows and is passed as the last argument to turn integer keys into
  // station names. Both uses must agree, or rows would be inserted under one key and looked up
  // under another.
  return zyn::tabtest::keyed(
      tabcols::kFS, createFStable, [](int k, const std::string &d) { return fs_row(sid_of(k), d); }, insFSelem,
      getFSelemBySid, zyn::tabtest::list_of(getFSelemList, freeFSlist), delFSelem, "SID", nullptr, sid_of);
}

class FkFsTest : public zyn::tabtest::TabTest {};

TEST_F(FkFsTest, ConformanceFK) {
  zyn::tabtest::in_child([] { zyn::tabtest::check_module(fk_case()); });
}

TEST_F(FkFsTest, ConformanceFS) {
  zyn::tabtest::in_child([] { zyn::tabtest::check_module(fs_case()); });
}

TEST_F(FkFsTest, MissesClearTheRecordAndKeepTheKey) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createFKtable(), 0);
    ASSERT_EQ(createFStable(), 0);
    // The record is filled before the read, with another key and a date, so leftovers of row 1
    // would show after the miss on key 5.
    FKelem k = fk_row(1, "2024/01/02 03:04:05");
    FKelem cleared_k{};
    cleared_k.CN = 5;
    zyn::rowtest::expect_miss(tabcols::kFK, k, cleared_k, [](FKelem *x) { return getFKelemByCn(5, x); });
    FSelem s = fs_row("OTHER", "2024/01/02 03:04:05");
    FSelem cleared_s{};
    put(cleared_s.SID, "NOBODY");
    zyn::rowtest::expect_miss(tabcols::kFS, s, cleared_s, [](FSelem *x) { return getFSelemBySid("NOBODY", x); });
  });
  // Counted after in_child has returned, when the child has written its trace lines.
  EXPECT_EQ(trace_count("getFKelemByCn select returns 24200000"), 1);
  EXPECT_EQ(trace_count("getFSelemBySid select returns 24200000"), 1);
}

TEST_F(FkFsTest, DeleteOfAMissingRowIsSilent) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createFKtable(), 0);
    ASSERT_EQ(createFStable(), 0);
    EXPECT_EQ(delFSelem("NOBODY"), DBI_W_END_FETCH);
    EXPECT_EQ(delFKelem(77), DBI_W_END_FETCH);
    // An identifier of 25 characters is treated like any other key without a row: same code, no
    // trace line.
    EXPECT_EQ(delFSelem("A-STATION-ID-FAR-TOO-LONG"), DBI_W_END_FETCH);
  });
  EXPECT_EQ(trace_count("exec_delete returns"), 0);
}

TEST_F(FkFsTest, FullMessageRoundTrips) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createFKtable(), 0);
    ASSERT_EQ(createFStable(), 0);
    std::string text;
    // The letter depends on the position, so a shifted or shortened text differs from the
    // original. The last one, at index 1023, is 'j', because 1023 % 26 is 9.
    for (int i = 0; i < 1024; ++i) text += static_cast<char>('a' + i % 26);
    FKelem k = fk_row(3);
    put(k.ERRMSG, text);
    ASSERT_EQ(insFKelem(&k), 0);
    FKelem back{};
    ASSERT_EQ(getFKelemByCn(3, &back), 0);
    EXPECT_EQ(std::string(back.ERRMSG), text);
    // The numbers are compared too, since a text of full length must leave the other members
    // intact.
    EXPECT_EQ(back.ERR, 125006);
    EXPECT_EQ(back.ERRNO, 4);
    FSelem s = fs_row("PARTNER1");
    put(s.ERRMSG, text);
    ASSERT_EQ(insFSelem(&s), 0);
    FSelem sback{};
    ASSERT_EQ(getFSelemBySid("PARTNER1", &sback), 0);
    EXPECT_EQ(std::string(sback.ERRMSG), text);
    EXPECT_EQ(sback.ERR, 123004);
  });
}

TEST_F(FkFsTest, SecondInsertIsRefusedAndKeepsTheFirstRow) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createFKtable(), 0);
    FKelem a = fk_row(9);
    ASSERT_EQ(insFKelem(&a), 0);
    FKelem b = fk_row(9);
    // Both number and text differ from the first row, so the read below shows whether the refused
    // insert changed anything.
    b.ERR = 1;
    put(b.ERRMSG, "second");
    EXPECT_EQ(insFKelem(&b), DBI_E_NO_DUP);
    FKelem back{};
    ASSERT_EQ(getFKelemByCn(9, &back), 0);
    EXPECT_EQ(back.ERR, 125006);
    EXPECT_STREQ(back.ERRMSG, "File size is too big.");
  });
  // The refused insert is not silent: its trace line names the key 9.
  EXPECT_EQ(trace_count("insFKelem exec_insert 9 returns 256274"), 1);
}

TEST_F(FkFsTest, EmptyListLeavesNextNull) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createFKtable(), 0);
    FKelem h{};
    // Starts as a non-null pointer to itself, so the null found afterwards must have been stored
    // by getFKelemList.
    h.next = &h;
    EXPECT_EQ(getFKelemList(&h), RPDSQL_NO_ROW);
    EXPECT_EQ(h.next, nullptr);
  });
  EXPECT_EQ(trace_count("getFKelemList select returns 24200000"), 1);
}

}  // namespace
