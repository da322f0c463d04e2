// Tests of the file-description module VD: the conformance table, the read
// that clears the record, the delete's trace level, the single-column updates
// and the 254-character file names.
#include "core/tables/vd.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/core/tables/rows_util.h"
#include "tests/core/tables/tab_conformance.h"
#include "tests/core/tables/tab_fixture.h"

namespace {

using zyn::rowtest::put;

// Runs the functions of the VD table in a child process, on a table each test creates first, and
// compares the records read back. A builder makes one filled record per key; the shared
// conformance check gets it together with the module's functions, and the other tests change
// single fields of it. Trace lines are counted after the child's work is done.
VDelem description(int32_t cn) {
  VDelem r{};
  r.CN = cn;
  put(r.DSNLOCAL, "/data/out/file");
  put(r.RECFM, "V");
  r.MAXRECL = 512;
  r.APPROXSIZE = 10;
  put(r.FILETYPE, " ");
  put(r.DISP, "K");
  put(r.CODE, "A");
  put(r.STATUSDSN, "o");
  return r;
}

// The update builds its record from the key alone, so it writes the same values that description()
// gives for an insert.
zyn::tabtest::Case vd_case() {
  return zyn::tabtest::keyed(tabcols::kVD, createVDtable, [](int k, const std::string &) { return description(k); },
                             insVDelem, getVDelemByCn, zyn::tabtest::list_of(getVDelemList), delVDelem, "CN")
      .updating([](int k) { VDelem r = description(k); return updVDelem(&r); }, 0);
}

class VdTest : public zyn::tabtest::TabTest {};

TEST_F(VdTest, Conformance) {
  zyn::tabtest::in_child([] { zyn::tabtest::check_module(vd_case()); });
}

TEST_F(VdTest, MissClearsTheRecordAndDeleteTracesAtLevelThree) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createVDtable(), 0);
    // The record goes in filled and with another key, so a miss that left old values behind would
    // show. Expected is an empty record that carries only the key looked for, 3.
    VDelem r = description(1);
    VDelem cleared{};
    cleared.CN = 3;
    zyn::rowtest::expect_miss(tabcols::kVD, r, cleared, [](VDelem *x) { return getVDelemByCn(3, x); });
    EXPECT_EQ(delVDelem(3), DBI_W_END_FETCH);
  });
  // Level 3 for the missing row (the line reads ": o/ 3: ..." ).
  EXPECT_EQ(trace_count(" o/ 3: delVDelem exec_delete returns 256180"), 1);
}

TEST_F(VdTest, FlagsCodeUpdateChangesExactlyItsColumns) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createVDtable(), 0);
    VDelem r = description(2);
    put(r.CODETABLE, "tab1");
    ASSERT_EQ(insVDelem(&r), 0);
    // Apart from the key and the three new values this record is zero. An update that wrote more
    // columns would wipe stored ones, such as CODETABLE "tab1" or MAXRECL 512.
    VDelem u{};
    u.CN = 2;
    u.FLAGCOMPR = 1;
    u.FLAGENCR = 1;
    put(u.CODE, "X");
    ASSERT_EQ(updVDFlagsCode(&u), 0);
    VDelem got{};
    ASSERT_EQ(getVDelemByCn(2, &got), 0);
    VDelem want = r;  // the three columns changed, every other one as inserted
    want.FLAGCOMPR = 1;
    want.FLAGENCR = 1;
    put(want.CODE, "X");
    EXPECT_EQ(zyn::rowtest::column_differences(tabcols::kVD, &want, &got), "");

    // The same record is used again with more fields set; each call is expected to store the
    // fields it is named for.
    put(u.RECFM, "F");
    u.MAXRECL = 80;
    ASSERT_EQ(updVDRecfm(&u), 0);
    put(u.STATUSDSN, "d");
    ASSERT_EQ(updVDStatusdsn(&u), 0);
    ASSERT_EQ(getVDelemByCn(2, &got), 0);
    EXPECT_STREQ(got.RECFM, "F");
    EXPECT_EQ(got.MAXRECL, 80);
    EXPECT_STREQ(got.STATUSDSN, "d");
    EXPECT_STREQ(got.CODE, "X");

    // Key 9 was never inserted, so each update finds no row and must report that instead of
    // success.
    u.CN = 9;
    EXPECT_EQ(updVDFlagsCode(&u), DBI_W_END_FETCH);
    EXPECT_EQ(updVDRecfm(&u), DBI_W_END_FETCH);
    EXPECT_EQ(updVDStatusdsn(&u), DBI_W_END_FETCH);
  });
  // The 9 in the text is the key, so the earlier update of key 2 is not counted.
  EXPECT_EQ(trace_count("updVDFlagsCode exec_update 9 returns 256180"), 1);
}

TEST_F(VdTest, LongNamesAreStoredWhole) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createVDtable(), 0);
    // Each field must have room for 254 characters and the terminating zero, since the comparison
    // reads up to that zero; a lost character would make the strings differ.
    const std::string name(254, 'n');
    VDelem r = description(4);
    put(r.DSNLOCAL, name);
    put(r.CODETABLE, name);
    put(r.CRYPTABLE, name);
    put(r.COMPTABLE, name);
    ASSERT_EQ(insVDelem(&r), 0);
    VDelem got{};
    ASSERT_EQ(getVDelemByCn(4, &got), 0);
    EXPECT_EQ(std::string(got.DSNLOCAL), name);
    EXPECT_EQ(std::string(got.CODETABLE), name);
    EXPECT_EQ(std::string(got.CRYPTABLE), name);
    EXPECT_EQ(std::string(got.COMPTABLE), name);
  });
}

}  // namespace
