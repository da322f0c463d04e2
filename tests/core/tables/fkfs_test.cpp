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

std::string sid_of(int k) { return "STATION" + std::to_string(k); }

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

zyn::tabtest::Case fk_case() {
  zyn::tabtest::Case c;
  c.name = "FK";
  c.create = createFKtable;
  c.insert = [](int k, const std::string &date) {
    FKelem r = fk_row(k, date);
    return insFKelem(&r);
  };
  c.get = zyn::tabtest::read_by(getFKelemByCn, &FKelem::CN, &FKelem::DTCREATED);
  c.key_text = zyn::tabtest::number_text;
  c.list = zyn::tabtest::list_of(getFKelemList, freeFKlist);
  c.del = delFKelem;
  c.stored_date = [](int k) { return zyn::rowtest::raw_int("FK", "DTCREATED", "CN", k); };
  return c;
}

zyn::tabtest::Case fs_case() {
  zyn::tabtest::Case c;
  c.name = "FS";
  c.create = createFStable;
  c.insert = [](int k, const std::string &date) {
    FSelem r = fs_row(sid_of(k), date);
    return insFSelem(&r);
  };
  c.get = zyn::tabtest::read_by(zyn::tabtest::by_text(getFSelemBySid, sid_of), &FSelem::SID, &FSelem::DTCREATED);
  c.key_text = sid_of;
  c.list = zyn::tabtest::list_of(getFSelemList, freeFSlist);
  c.del = [](int k) { return delFSelem(sid_of(k).c_str()); };
  return c;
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
    FKelem k = fk_row(1, "2024/01/02 03:04:05");
    EXPECT_EQ(getFKelemByCn(5, &k), RPDSQL_NO_ROW);
    EXPECT_EQ(k.CN, 5);
    EXPECT_EQ(k.ERR, 0);
    EXPECT_STREQ(k.ERRMSG, "");
    EXPECT_STREQ(k.DTCREATED, "");
    FSelem s = fs_row("OTHER", "2024/01/02 03:04:05");
    EXPECT_EQ(getFSelemBySid("NOBODY", &s), RPDSQL_NO_ROW);
    EXPECT_STREQ(s.SID, "NOBODY");
    EXPECT_EQ(s.ERR, 0);
    EXPECT_STREQ(s.ERRMSG, "");
  });
  EXPECT_EQ(trace_count("getFKelemByCn select returns 24200000"), 1);
  EXPECT_EQ(trace_count("getFSelemBySid select returns 24200000"), 1);
}

TEST_F(FkFsTest, DeleteOfAMissingRowIsSilent) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createFKtable(), 0);
    ASSERT_EQ(createFStable(), 0);
    EXPECT_EQ(delFSelem("NOBODY"), DBI_W_END_FETCH);
    EXPECT_EQ(delFKelem(77), DBI_W_END_FETCH);
    EXPECT_EQ(delFSelem("A-STATION-ID-FAR-TOO-LONG"), DBI_W_END_FETCH);
  });
  EXPECT_EQ(trace_count("exec_delete returns"), 0);
}

TEST_F(FkFsTest, FullMessageRoundTrips) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createFKtable(), 0);
    ASSERT_EQ(createFStable(), 0);
    std::string text;
    for (int i = 0; i < 1024; ++i) text += static_cast<char>('a' + i % 26);
    FKelem k = fk_row(3);
    put(k.ERRMSG, text);
    ASSERT_EQ(insFKelem(&k), 0);
    FKelem back{};
    ASSERT_EQ(getFKelemByCn(3, &back), 0);
    EXPECT_EQ(std::string(back.ERRMSG), text);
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
    b.ERR = 1;
    put(b.ERRMSG, "second");
    EXPECT_EQ(insFKelem(&b), DBI_E_NO_DUP);
    FKelem back{};
    ASSERT_EQ(getFKelemByCn(9, &back), 0);
    EXPECT_EQ(back.ERR, 125006);
    EXPECT_STREQ(back.ERRMSG, "File size is too big.");
  });
  EXPECT_EQ(trace_count("insFKelem exec_insert 9 returns 256274"), 1);
}

TEST_F(FkFsTest, EmptyListLeavesNextNull) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createFKtable(), 0);
    FKelem h{};
    h.next = &h;
    EXPECT_EQ(getFKelemList(&h), RPDSQL_NO_ROW);
    EXPECT_EQ(h.next, nullptr);
  });
  EXPECT_EQ(trace_count("getFKelemList select returns 24200000"), 1);
}

}  // namespace
