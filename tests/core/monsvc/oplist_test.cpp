// Tests of listcmd and listdbv, run from OK rows: the state lists in lines
// of 20 entries, the detail report per command type, unknown numbers, the
// database version.
#include <gtest/gtest.h>

#include "core/monsvc/op_fixture.h"
#include "core/monsvc/oplist.h"
#include "core/tables/dbident.h"
#include "core/tables/errrec.h"
#include "core/tables/sk.h"
#include "tests/support/table_rows.h"

namespace {

using namespace zyn::optest;

// Compares whole lines, so tabs, padding and the blanks around the equals sign have to match
// exactly. An expected absence proves only that this precise line is missing.
bool has(const std::vector<std::string> &lines, const std::string &line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// 45 commands in state qn need three lines: 20, 20 and 5. The rows in qt and hn would raise the
// last line to 6 or 7 entries, or add a line, if the filter let them through.
TEST_F(OpTest, StateListHoldsTwentyEntriesALine) {
  in_db([] {
    for (int32_t cn = 1; cn <= 45; ++cn) zyn::optest::add_kt(cn, "SK", "qn");
    zyn::optest::add_kt(46, "SK", "qt");  // test mode is not listed
    zyn::optest::add_kt(47, "SK", "hn");
    ASSERT_EQ(zyn::optest::run_ok("listcmd STATUS=Q"), 0);
    const std::vector<std::string> lines = reports();
    ASSERT_EQ(lines.size(), 3u) << zyn::optest::all_logged();
    for (size_t i = 0; i < 3; ++i) {
      // rfind with position 0 tests whether the line starts with this text, so each continuation
      // line has to repeat the state.
      EXPECT_EQ(lines[i].rfind("STATUS qn : SK(", 0), 0u) << lines[i];
      // Each entry carries its number in brackets and the line's head has none, so the opening
      // brackets give the number of entries.
      const size_t entries = std::count(lines[i].begin(), lines[i].end(), '(');
      EXPECT_EQ(entries, i < 2 ? 20u : 5u) << lines[i];
    }
    EXPECT_EQ((lines[0] + lines[1] + lines[2]).find("(46)"), std::string::npos);
    EXPECT_TRUE(was_logged("OK_CMD_DONE(ZYNBAT,listcmd)"));
  });
}

// lc is a short form: the done line names listcmd. Two letters are refused without a done line,
// while a single lower-case letter is accepted, and finding no rows still counts as done.
TEST_F(OpTest, StateListRefusesMoreThanOneLetterAndReportsNoMatch) {
  in_db([] {
    ASSERT_EQ(zyn::optest::run_ok("lc STATUS=QN", "ZYNBAT", 900), 0);
    EXPECT_TRUE(was_logged("OK_INVALID_STATUS(QN)")) << zyn::optest::all_logged();
    EXPECT_EQ(zyn::optest::count_logged("OK_CMD_DONE"), 0);
    ASSERT_EQ(zyn::optest::run_ok("lc STATUS=y", "ZYNBAT", 901), 0);
    EXPECT_TRUE(was_logged("OK_NO_MATCH(ZYNBAT)"));
    EXPECT_TRUE(was_logged("OK_CMD_DONE(ZYNBAT,listcmd)"));
  });
}

// The detail report joins two rows with the same number, the KT row and the SK row, each under its
// own head line. The second argument of sk_row, 29, has to come back as CNSE.
TEST_F(OpTest, DetailOfASendJobShowsItsCommandRowAndItsJob) {
  in_db([] {
    zyn::optest::add_kt(30, "SK", "fn");
    SKelem sk = zyn::test::sk_row(30, 29, "P1", "P2", "FILE.A", "2024/03/01 09:00:00");
    sk.FLAGCOMPR = 1;
    std::strcpy(sk.CODE, "ASC");
    // Larger than 4294967295, the highest unsigned 32-bit value, so a byte count cut to 32 bits
    // anywhere on the way would show a different number.
    sk.CNTBYTE = 5000000000LL;
    ASSERT_EQ(insSKelem(&sk), 0);
    ASSERT_EQ(zyn::optest::run_ok("listcmd CN=30"), 0);
    const std::vector<std::string> lines = reports();
    ASSERT_FALSE(lines.empty()) << zyn::optest::all_logged();
    EXPECT_EQ(lines[0], "KT(30):");
    EXPECT_TRUE(has(lines, "\tCMDTYPE         = SK"));
    EXPECT_TRUE(has(lines, "\tPRIORITY        = 50"));
    EXPECT_TRUE(has(lines, "\tDTCREATED       = 2024/03/01 10:00:00"));
    EXPECT_TRUE(has(lines, "\tFLAGSERIAL      = FALSE"));
    EXPECT_TRUE(has(lines, "\tSTATUS          = fn"));
    EXPECT_FALSE(has(lines, "\tHELDBY          =  "));  // nobody held it
    EXPECT_TRUE(has(lines, "SK(30):"));
    EXPECT_TRUE(has(lines, "\tCNSE            = 29"));
    EXPECT_TRUE(has(lines, "\tVDSN            = FILE.A"));
    EXPECT_TRUE(has(lines, "\tFLAGCOMPR \t= TRUE"));
    // Only FLAGCOMPR was set. The check does not say whether a flag that is off is left out or
    // shown in another form.
    EXPECT_FALSE(has(lines, "\tFLAGENCR  \t= TRUE"));
    EXPECT_TRUE(has(lines, "\tCNTBYTE         = 5000000000"));
    for (const auto &l : lines) {  // no error record: no error lines
      EXPECT_NE(l.rfind("\tERROR ", 0), 0u) << l;
      EXPECT_NE(l.rfind("\tERRNO ", 0), 0u) << l;
    }
  });
}

// The error lines stand between the head and the first field of the command row, so fixed
// positions are checked here: head at 0, error at 1 to 3, CMDTYPE at 4. Of the message text only
// the label is compared.
TEST_F(OpTest, DetailOfACommandWithAnErrorRecordShowsTheErrorFirst) {
  in_db([] {
    zyn::optest::add_kt(34, "IZ", "hn");
    ASSERT_EQ(rperrSetCommandError(34, 4711, 12), 0);
    ASSERT_EQ(zyn::optest::run_ok("listcmd CN=34"), 0);
    const std::vector<std::string> lines = reports();
    ASSERT_GE(lines.size(), 4u) << zyn::optest::all_logged();
    EXPECT_EQ(lines[1], "\tERROR           = 4711");
    EXPECT_EQ(lines[2], "\tERRNO           = 12");
    EXPECT_EQ(lines[3].rfind("\tERROR_MSG       = ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4], "\tCMDTYPE         = IZ");
    EXPECT_TRUE(has(lines, "IZ(34):"));
  });
}

// The hold is made by holdcmd itself, so the report is checked against what that command really
// writes to HELDBY and XIDHELD.
TEST_F(OpTest, DetailOfAHeldCommandShowsWhoHeldIt) {
  in_db([] {
    zyn::optest::add_kt(31, "SE", "qn");
    ASSERT_EQ(zyn::optest::run_ok("holdcmd CN=31", "ZYNBAT", 900), 0);
    // Removes the lines of the hold, so that the checks below see only what listcmd logs.
    zyn::optest::logged().clear();
    ASSERT_EQ(zyn::optest::run_ok("listcmd CN=31", "ZYNBAT", 901), 0);
    const std::vector<std::string> lines = reports();
    EXPECT_TRUE(has(lines, "\tHELDBY          = O")) << zyn::optest::all_logged();
    EXPECT_TRUE(has(lines, "\tXIDHELD         = ZYNBAT"));
    EXPECT_TRUE(has(lines, "SE(31):"));
    EXPECT_TRUE(has(lines, "\t???"));  // no SE row
  });
}

TEST_F(OpTest, DetailOfAnEndNoticeShowsOnlyTheCommandRow) {
  in_db([] {
    zyn::optest::add_kt(32, "EC", "qn");
    ASSERT_EQ(zyn::optest::run_ok("listcmd CN=32"), 0);
    const std::vector<std::string> lines = reports();
    EXPECT_EQ(lines[0], "KT(32):");
    // Field lines begin with a tab, head lines such as SK(30): do not. A second section would
    // therefore show up as a line without the tab.
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i][0], '\t') << lines[i];
  });
}

// An unknown number is a valid request: the report gives the head, question marks and a done line.
// An invalid one gives only its message, so the done count stays at 1 after both runs; holdcmd, by
// contrast, reports done for both.
TEST_F(OpTest, DetailOfAnUnknownNumberShowsTheHeadAndQuestionMarks) {
  in_db([] {
    ASSERT_EQ(zyn::optest::run_ok("listcmd CN=4242"), 0);
    EXPECT_EQ(reports(), (std::vector<std::string>{"KT(4242):", "\t???"}));
    EXPECT_TRUE(was_logged("OK_CMD_DONE(ZYNBAT,listcmd)"));
    ASSERT_EQ(zyn::optest::run_ok("listcmd CN=x1", "ZYNBAT", 901), 0);
    EXPECT_TRUE(was_logged("OK_INVALID_CN(X1)"));
    EXPECT_EQ(zyn::optest::count_logged("OK_CMD_DONE"), 1);
  });
}

TEST_F(OpTest, DetailOfAnOperatorCommandShowsItsOrigin) {
  in_db([] {
    zyn::optest::add_kt(33, "OK", "qn");
    zyn::optest::add_ok(33, "oper1", "listdbv");
    char table[3] = "OK";
    std::vector<std::string> lines;
    // The callback captures nothing, so it cannot reach the local vector. A static variable can be
    // used without a capture, and this one points to the vector before the call.
    static std::vector<std::string> *sink;
    sink = &lines;
    ASSERT_EQ(rpm_cmd_detail(33, table, [](const char *l) {
                sink->push_back(l);
                return 0;
              }),
              0);
    // The test does not pass the CPID; 4711 comes from the row that add_ok builds.
    EXPECT_EQ(lines, (std::vector<std::string>{"OK(33):", "\tCID       \t= oper1\tCPID\t= 4711",
                                               "\tTEXTOK    \t= listdbv"}));
  });
}

// The first run finds no version row, which is reported but still ends as done. The row is
// inserted only afterwards, so the order of the two runs matters.
TEST_F(OpTest, DatabaseVersionIsShownOrReportedMissing) {
  in_db([] {
    ASSERT_EQ(zyn::optest::run_ok("listdbv", "ZYNBAT", 900), 0);
    EXPECT_TRUE(was_logged("OK_NO_DBV(ZYNBAT)")) << zyn::optest::all_logged();
    EXPECT_TRUE(was_logged("OK_CMD_DONE(ZYNBAT,listdbv)"));
    DBelem db{};
    std::strcpy(db.DBVERSION, "zyn 2.2");
    std::strcpy(db.DBDATE, "2024/02/03 04:05:06");
    ASSERT_EQ(insDBelem(&db), 0);
    ASSERT_EQ(zyn::optest::run_ok("listdbv", "ZYNBAT", 901), 0);
    EXPECT_TRUE(was_logged("OK_DBV(ZYNBAT,zyn 2.2,2024/02/03 04:05:06)")) << zyn::optest::all_logged();
  });
}

}  // namespace
