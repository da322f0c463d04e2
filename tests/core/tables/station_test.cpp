// Tests of the station modules ST, NK, OP, LU and LX: the conformance table
// for each, the ODETTE id kept unique among stations, the trimmed ODETTE id,
// the reads that clear and the ones that keep, the line-kind lists, and
// passwords that never reach the trace.
#include "core/tables/station.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/core/tables/rows_util.h"
#include "tests/core/tables/tab_conformance.h"
#include "tests/core/tables/tab_fixture.h"

namespace {

using zyn::rowtest::put;

// The conformance table works with whole numbers, while stations are keyed by text. Key 3 becomes
// S3, and the row builders and the raw reads must all use this same form.
std::string sid_of(int k) { return "S" + std::to_string(k); }

STelem station(const std::string &sid) {
  STelem r{};
  put(r.SID, sid);
  put(r.NETID, "NET");
  put(r.STATNAME, "Station " + sid);
  return r;
}

// A station may have several lines that differ in FTP, so SID and FTP are both arguments. Lines
// are not suspended unless a test asks for it.
NKelem line(const std::string &sid, const std::string &ftp, int16_t suspended = 0) {
  NKelem r{};
  put(r.SID, sid);
  put(r.FTP, ftp);
  put(r.PROTOCOL, "T");
  r.PRIORITY = 1;
  r.FLAGSUSPND = suspended;
  put(r.AUTODIAL, "N");
  return r;
}

// The two passwords differ from each other and from the one in lu62, so the trace test can search
// for each of them separately.
OPelem oftp(const std::string &sid, const std::string &oid) {
  OPelem r{};
  put(r.SID, sid);
  put(r.ODETTEID, oid);
  put(r.PSWFROM, "pwFROM1");
  put(r.PSWTO, "pwTO2");
  r.OEXBUF = 4096;
  r.OCREVAL = 7;
  put(r.CODEIN, "A");
  put(r.USEULS, "OPTIONAL");
  return r;
}

LUelem lu62(const std::string &sid) {
  LUelem r{};
  put(r.SID, sid);
  put(r.LUNAME, "LU01");
  put(r.TPNAME, "ZYNTP");
  put(r.USERID, "luuser");
  put(r.PASSWORD, "luPW77");
  r.FLGCONV = 1;
  r.FLGSYNC = 2;
  return r;
}

// An extension is identified by station and name together, and both are passed in. LEN 5 matches
// the length of the text in VAL.
LXelem extension(const std::string &sid, const std::string &name) {
  LXelem r{};
  put(r.SID, sid);
  put(r.NAME, name);
  r.TYPE = 1;
  r.LEN = 5;
  put(r.VAL, "value");
  return r;
}

zyn::tabtest::Case st_case() {
  zyn::tabtest::Case c = zyn::tabtest::keyed(
      tabcols::kST, createSTtable, [](int k, const std::string &) { return station(sid_of(k)); }, insSTelem,
      getSTelemBySid, zyn::tabtest::list_of(getSTelemList, freeSTlist), delSTelem, "SID", nullptr, sid_of);
  // The delete reports success even if the station does not exist, so the expected code is set to
  // 0. The other station modules follow the same rule.
  c.delete_absent = 0;  // SQL form
  return c.updating([](int k) { STelem r = station(sid_of(k)); put(r.PHONE, "123"); return updSTelem(&r); }, 0);
}

// No single-row read is passed, because one SID can stand for several lines; they are read as
// lists. The update used is the one that sets the suspended flag.
zyn::tabtest::Case nk_case() {
  zyn::tabtest::Case c = zyn::tabtest::keyed(
      tabcols::kNK, createNKtable, [](int k, const std::string &) { return line(sid_of(k), "T"); }, insNKelem,
      nullptr, zyn::tabtest::list_of(getNKelemList, freeNKlist), delNKelemBySid, "SID", nullptr, sid_of);
  c.delete_absent = 0;
  return c.updating([](int k) { NKelem r = line(sid_of(k), "T", 1); return updNKFlagsuspnd(&r); }, 0);
}

zyn::tabtest::Case op_case() {
  const auto row = [](int k, const std::string &date) {
    // Each key gets its own ODETTE id. With a shared one, the second insert would be refused as a
    // duplicate.
    OPelem r = oftp(sid_of(k), "O" + std::to_string(k));
    put(r.RETRY, date);
    return r;
  };
  zyn::tabtest::Case c =
      zyn::tabtest::keyed(tabcols::kOP, createOPtable, +row, insOPelem, getOPelemBySid,
                          zyn::tabtest::list_of(getOPelemList), delOPelem, "SID", "RETRY", sid_of);
  c.delete_absent = 0;
  // RETRY is fetched straight from the column to see the stored number. The station key is text,
  // so it is bound as a parameter. The value -99 stands for a read that failed, so that it is not
  // mistaken for a stored 0.
  c.stored_date = [](int k) {
    const std::string decl = "DECLARE RAWOP CURSOR FOR SELECT RETRY FROM OP WHERE SID = ?";
    int32_t v = -99;
    const std::string sid = sid_of(k);
    const int rc = zyn::sql::exec(decl.c_str(), zyn::sql::in(sid), zyn::sql::out(v));
    (void)zyn::sql::exec("CLOSE RAWOP");
    return rc == 0 ? v : -99;
  };
  // The update carries the same ODETTE id that the row already has, which must not be taken for a
  // clash with itself.
  const auto more_blocks = [](int k) {
    OPelem r = oftp(sid_of(k), "O" + std::to_string(k));
    r.SENDBLOCKS = 3;
    return updOPelem(&r);
  };
  return c.updating(more_blocks, 0);
}

zyn::tabtest::Case lu_case() {
  zyn::tabtest::Case c = zyn::tabtest::keyed(
      tabcols::kLU, createLUtable, [](int k, const std::string &) { return lu62(sid_of(k)); }, insLUelem,
      getLUelemBySid, zyn::tabtest::list_of(getLUelemList), delLUelem, "SID", nullptr, sid_of);
  c.delete_absent = 0;
  return c.updating([](int k) { LUelem r = lu62(sid_of(k)); put(r.MODE, "M1"); return updLUelem(&r); }, 0);
}

// The key has two parts, so the case is put together by hand. The station is fixed as SX and the
// name changes with the key: key 2 is the pair SX and N2.
zyn::tabtest::Case lx_case() {
  zyn::tabtest::Case c;
  c.name = "LX";
  c.create = createLXtable;
  c.insert = [](int k, const std::string &) {
    LXelem r = extension("SX", "N" + std::to_string(k));
    return insLXelem(&r);
  };
  c.get = [](int k) {
    LXelem r{};
    // The record points at itself, and the result reports whether next is null afterwards. A read
    // that left next alone would be caught. The last field is empty because there is no date to
    // compare.
    r.next = &r;
    const int rc = getLXelemBySidName("SX", ("N" + std::to_string(k)).c_str(), &r);
    return zyn::tabtest::Case::Got{rc, r.NAME, r.next == nullptr, ""};
  };
  c.key_text = [](int k) { return "N" + std::to_string(k); };
  c.list = zyn::tabtest::list_of(getLXelemList);
  c.update = [](int k) {
    LXelem r = extension("SX", "N" + std::to_string(k));
    r.LEN = 9;
    return updLXelem(&r);
  };
  c.update_absent = 0;
  c.del = [](int k) { return delLXelem("SX", ("N" + std::to_string(k)).c_str()); };
  c.delete_absent = 0;
  return c;
}

class StationTest : public zyn::tabtest::TabTest {};

TEST_F(StationTest, Conformance) {
  zyn::tabtest::in_child([] {
    zyn::tabtest::check_module(st_case());
    zyn::tabtest::check_module(nk_case());
    zyn::tabtest::check_module(op_case());
    zyn::tabtest::check_module(lu_case());
    zyn::tabtest::check_module(lx_case());
  });
}

TEST_F(StationTest, SecondStationWithTheSameOdetteIdIsRefused) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createOPtable(), 0);
    OPelem a = oftp("ALPHA", "O0013ALPHA");
    ASSERT_EQ(insOPelem(&a), 0);
    // BETA is a new station, so SID cannot be the reason for the refusal. The repeated ODETTE id
    // is.
    OPelem b = oftp("BETA", "O0013ALPHA");
    EXPECT_EQ(insOPelem(&b), DBI_E_NO_DUP);
    OPelem got{};
    EXPECT_EQ(getOPelemBySid("BETA", &got), RPDSQL_NO_ROW) << "nothing was written";

    put(b.ODETTEID, "O0013BETA");
    ASSERT_EQ(insOPelem(&b), 0);
    put(b.ODETTEID, "O0013ALPHA");
    // The uniqueness rule has to hold for updates too, since a station inserted with a free id
    // could otherwise change to a used one later. The read below confirms that BETA kept its old
    // id.
    EXPECT_EQ(updOPelem(&b), DBI_E_NO_DUP) << "an update may not take another station's id";
    ASSERT_EQ(getOPelemBySid("BETA", &got), 0);
    EXPECT_STREQ(got.ODETTEID, "O0013BETA");

    // The search for a clash must leave out the station being updated. Without that exception no
    // station could be changed without also changing its ODETTE id.
    a.OEXBUF = 2048;
    EXPECT_EQ(updOPelem(&a), 0) << "a station keeps its own id";
    ASSERT_EQ(getOPelemBySid("ALPHA", &got), 0);
    EXPECT_EQ(got.OEXBUF, 2048);

    // The record gets a new SID, so this is an insert of a third station. The id differs from that
    // of ALPHA by three trailing blanks alone and must be compared after trimming.
    put(a.ODETTEID, "O0013ALPHA   ");
    put(a.SID, "GAMMA");
    EXPECT_EQ(insOPelem(&a), DBI_E_NO_DUP) << "trailing blanks do not make a new id";
  });
}

TEST_F(StationTest, OdetteIdIsTrimmedAndFoundById) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createOPtable(), 0);
    OPelem a = oftp("ALPHA", "O0013ALPHA   ");
    put(a.RETRY, "2024/11/11 11:11:11");
    ASSERT_EQ(insOPelem(&a), 0);
    // The insert changes the record that was passed in, so a caller sees the short form
    // afterwards.
    EXPECT_STREQ(a.ODETTEID, "O0013ALPHA") << "the caller's record is trimmed";

    OPelem h{};
    // The search by ODETTE id delivers a chain even though an id belongs to one station, so the
    // result has to be freed like any other list.
    const int rc = getOPelemByOid("O0013ALPHA", &h);
    auto rows = zyn::rowtest::chain(rc, h);
    zyn::rowtest::free_chain(h);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_STREQ(rows[0].SID, "ALPHA");
    EXPECT_STREQ(rows[0].ODETTEID, "O0013ALPHA");
    EXPECT_STREQ(rows[0].PSWTO, "pwTO2");
    EXPECT_STREQ(rows[0].RETRY, "2024/11/11 11:11:11");
    EXPECT_EQ(rows[0].OEXBUF, 4096);
    EXPECT_EQ(rows[0].OCREVAL, 7);
    EXPECT_STREQ(rows[0].USEULS, "OPTIONAL");

    // The record is filled first so that clearing can be seen. Just the searched SID is left after
    // the miss.
    OPelem miss = oftp("X", "Y");
    EXPECT_EQ(getOPelemBySid("NOSUCH", &miss), RPDSQL_NO_ROW);
    EXPECT_STREQ(miss.SID, "NOSUCH");
    EXPECT_STREQ(miss.ODETTEID, "") << "the record is cleared";
    EXPECT_EQ(miss.OEXBUF, 0);
  });
}

TEST_F(StationTest, CreateOpReportsTheSecondIndexApart) {
  zyn::tabtest::in_child([] { EXPECT_EQ(createOPtable(), 0) << "the refused ODETTE id index does not fail the creation"; });
  EXPECT_EQ(trace_count("createOPtable create index returns"), 0) << "the expected refusal reads as no fault";
  // The refusal is recorded once, in words that explain it, instead of as an error line.
  EXPECT_EQ(trace_count("ODETTEID is kept unique by the station module (256274)"), 1);
  zyn::tabtest::in_child([] {
    // The table exists by now, so a second creation has to fail. The inserts that follow show that
    // the failed attempt left the table usable.
    EXPECT_NE(createOPtable(), 0);
    // SID stays the table's key.
    OPelem a = oftp("A", "O1");
    ASSERT_EQ(insOPelem(&a), 0);
    // The ODETTE ids differ, so it is the repeated SID that causes this refusal.
    OPelem b = oftp("A", "O2");
    EXPECT_EQ(insOPelem(&b), DBI_E_NO_DUP);
  });
  EXPECT_EQ(trace_count("createOPtable create table returns"), 1);
  // The first creation added none of these lines, as checked above, so both come from the second
  // one.
  EXPECT_EQ(trace_count("createOPtable create index returns"), 2) << "the failures of a second creation";
}

TEST_F(StationTest, LuReadKeepsTheCallersFields) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createLUtable(), 0);
    LUelem r = lu62("L1");
    ASSERT_EQ(insLUelem(&r), 0);
    LUelem got{};
    ASSERT_EQ(getLUelemBySid("L1", &got), 0);
    EXPECT_EQ(got.FLGCONV, 1);
    EXPECT_EQ(got.FLGSYNC, 2);
    EXPECT_STREQ(got.PASSWORD, "luPW77");
    // This read treats a miss differently from the OP read: the key is replaced and the other
    // fields stay. Code that moves between the two modules cannot assume the same result.
    LUelem keep = lu62("OLD");
    EXPECT_EQ(getLUelemBySid("L2", &keep), RPDSQL_NO_ROW);
    EXPECT_STREQ(keep.SID, "L2");
    EXPECT_STREQ(keep.TPNAME, "ZYNTP");
  });
}

TEST_F(StationTest, LineKindLists) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createNKtable(), 0);
    // ALFA has three lines of different kinds, and MIKE has the one line that starts out
    // suspended. The rows are inserted out of order so that the sorting of the list can be seen.
    NKelem rows[] = {line("ZULU", "T"), line("ALFA", "T"), line("ALFA", "X"), line("ALFA", "I"),
                     line("MIKE", "T", 1)};
    for (NKelem &r : rows) ASSERT_EQ(insNKelem(&r), 0);
    NKelem h{};
    int rc = getNKelemList(&h);
    auto all = zyn::rowtest::chain(rc, h);
    (void)freeNKlist(&h);
    ASSERT_EQ(all.size(), 5u);
    // Neighbours may be equal because ALFA appears three times. The order of its lines among
    // themselves is not checked.
    for (size_t i = 1; i < all.size(); ++i) EXPECT_LE(std::string(all[i - 1].SID), std::string(all[i].SID));

    rc = getNKelemListByFlagsuspnd(1, &h);
    auto susp = zyn::rowtest::chain(rc, h);
    (void)freeNKlist(&h);
    ASSERT_EQ(susp.size(), 1u);
    EXPECT_STREQ(susp[0].SID, "MIKE");

    // The record names the kind T, but the flag is set on all lines of the station, including X
    // and I. FTP in the record does not narrow the update.
    NKelem s = line("ALFA", "T", 1);
    ASSERT_EQ(updNKFlagsuspnd(&s), 0);
    rc = getNKelemListBySid("ALFA", &h);
    auto alfa = zyn::rowtest::chain(rc, h);
    (void)freeNKlist(&h);
    ASSERT_EQ(alfa.size(), 3u);
    for (const auto &r : alfa) EXPECT_EQ(r.FLAGSUSPND, 1) << "every line kind of the station";
    NKelem none = line("NONE", "T", 1);
    // A station without lines gives 0 as well, so the return code does not tell whether a line was
    // changed.
    EXPECT_EQ(updNKFlagsuspnd(&none), 0);
    EXPECT_EQ(delNKelemBySid("ALFA"), 0);
    EXPECT_EQ(getNKelemListBySid("ALFA", &h), RPDSQL_NO_ROW);
  });
}

TEST_F(StationTest, StationCountAndExtensionLists) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createSTtable(), 0);
    EXPECT_EQ(getSTCount(), 0);
    STelem a = station("A"), b = station("B");
    ASSERT_EQ(insSTelem(&a), 0);
    ASSERT_EQ(insSTelem(&b), 0);
    EXPECT_EQ(getSTCount(), 2);

    ASSERT_EQ(createLXtable(), 0);
    // Name and station overlap: SPEED exists for A and B, and A has SPEED and PORT. Each list must
    // return two rows, and a list using the wrong column would fail the checks on its rows.
    LXelem x1 = extension("A", "SPEED"), x2 = extension("A", "PORT"), x3 = extension("B", "SPEED");
    for (LXelem *r : {&x1, &x2, &x3}) ASSERT_EQ(insLXelem(r), 0);
    LXelem h{};
    int rc = getLXelemListByName("SPEED", &h);
    auto speed = zyn::rowtest::chain(rc, h);
    zyn::rowtest::free_chain(h);
    ASSERT_EQ(speed.size(), 2u);
    for (const auto &r : speed) EXPECT_STREQ(r.NAME, "SPEED");
    rc = getLXelemListBySid("A", &h);
    auto of_a = zyn::rowtest::chain(rc, h);
    zyn::rowtest::free_chain(h);
    ASSERT_EQ(of_a.size(), 2u);
    for (const auto &r : of_a) EXPECT_STREQ(r.SID, "A");
    LXelem keep = extension("Q", "Q");
    EXPECT_EQ(getLXelemBySidName("A", "NONE", &keep), RPDSQL_NO_ROW);
    EXPECT_STREQ(keep.VAL, "value");
    // The miss writes both parts of the key into the record and leaves the value alone.
    EXPECT_STREQ(keep.NAME, "NONE");
    EXPECT_EQ(delLXelemBySid("A"), 0);
    EXPECT_EQ(getLXelemListBySid("A", &h), RPDSQL_NO_ROW);
  });
}

// OFTP, LU 6.2 passwords: written, rewritten and refused, with every trace
// level and SQL tracing on; none of them may appear in the trace file.
TEST_F(StationTest, PasswordsNeverReachTheTrace) {
  zyn::tabtest::in_child([] {
    ::setenv("ZYNTRACESQL", "1", 1);
    ASSERT_EQ(createOPtable(), 0);
    ASSERT_EQ(createLUtable(), 0);
    OPelem a = oftp("ALPHA", "OID1");
    ASSERT_EQ(insOPelem(&a), 0);
    // The refused insert is part of the test, because error paths write to the trace as well and
    // could show the values of the record.
    EXPECT_EQ(insOPelem(&a), DBI_E_NO_DUP);
    ASSERT_EQ(updOPelem(&a), 0);
    OPelem got{};
    ASSERT_EQ(getOPelemBySid("ALPHA", &got), 0);
    // The password comes back complete, so it did pass through the module while tracing was on.
    EXPECT_STREQ(got.PSWFROM, "pwFROM1");
    LUelem l = lu62("ALPHA");
    ASSERT_EQ(insLUelem(&l), 0);
    EXPECT_EQ(insLUelem(&l), DBI_E_NO_DUP);
    ASSERT_EQ(updLUelem(&l), 0);
    ::unsetenv("ZYNTRACESQL");
  });
  const std::string t = trace();
  // An empty trace would satisfy the searches below without proving anything, so the file must
  // contain something first.
  EXPECT_FALSE(t.empty());
  EXPECT_EQ(t.find("pwFROM1"), std::string::npos);
  EXPECT_EQ(t.find("pwTO2"), std::string::npos);
  EXPECT_EQ(t.find("luPW77"), std::string::npos);
}

}  // namespace
