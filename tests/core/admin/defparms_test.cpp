// Tests of the default parameters: the rows of a new database, the
// parameter lines of the monitor's initial command file, a failed
// insertion, and that every parameter the code reads by name has its row.
#include "core/admin/defparms.h"

#include <cctype>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/admin/schema.h"
#include "core/db/sqlutil.h"
#include "core/tables/pt.h"
#include "tests/core/admin/admin_fixture.h"
#include "tests/support/files.h"
#include "tests/support/source_scan.h"

namespace {

// NAME|TYPE|LEN|VAL in the order of insertion; VAL as a quoted text or in
// words.
const char *const kExpected[] = {
    "ACTPCOUNT|8|7|\"10\"",
    "AECCHECK|8|2|\"0\"",
    "STATISTICS|8|2|\"2\"",
    "RLDB|8|2|\"0\"",
    "BBCREATE|8|2|\"0\"",
    "BBPRIO|8|4|\"90\"",
    "CNTIE|4|12|\"1000\"",
    "CNTGC|4|12|\"40\"",
    "CNTMA|4|12|\"40\"",
    "CMDDELETE|8|2|\"1\"",
    "CMDTRACE|8|2|\"0\"",
    "CNSMSGS|1|40|\"ABEIRWSOL+\"",
    "RECERREX|1|255|\"recerrex.sh\"",
    "DTCONN01|1|40|\"00/00/00 00:01:00\"",
    "DTCONN02|1|40|\"00/00/00 00:02:00\"",
    "DTCONN03|1|40|\"00/00/00 00:03:00\"",
    "DTCONN05|1|40|\"00/00/00 00:05:00\"",
    "DTCONN07|1|40|\"00/00/00 00:07:00\"",
    "DTCONN10|1|40|\"00/00/00 00:10:00\"",
    "DTCONN15|1|40|\"00/00/00 00:15:00\"",
    "DTCONN20|1|40|\"00/00/00 00:20:00\"",
    "DTCOPY|1|40|\"00/00/00 00:10:00\"",
    "EFIDGAPTIMEOUT|1|40|\"00/00/00 02:00:00\"",
    "IECLEANTIME|1|40|\"00/00/14 00:00:00\"",
    "STATCHECKINT|1|40|\"00/00/00 01:00:00\"",
    "HEAVYDUTY|1|40|\"00/00/00 01:00:00\"",
    "FORCEDEND|8|2|\"0\"",
    "IEPRIO|8|4|\"50\"",
    "INITCMDS|8|2|\"1\"",
    "IZPRIO|8|4|\"40\"",
    "JSERRHOLD|1|4|\"NO\"",
    "KEEPDAYS|8|7|\"7\"",
    "LDSNPRIO|8|4|\"50\"",
    "LID|1|17|the local station id",
    "LITRACELVL|8|7|\"0\"",
    "RPTRACELVL|8|7|\"0\"",
    "SIDTRACE|1|17|three blanks",
    "LMPRIO|8|4|\"20\"",
    "MASKSND|8|2|\"0\"",
    "MASKRCV|8|2|\"0\"",
    "MAXCMD|4|12|\"1\"",
    "MAXRECL|4|12|\"99999\"",
    "MAXSENDERS|8|7|\"1\"",
    "MAXX25RCV|8|7|\"0\"",
    "SNARCV|8|7|\"0\"",
    "TCPIPRCV|8|7|\"0\"",
    "MSGPRIO|8|4|\"60\"",
    "VDSNCHAR|1|10|\"ODETTE\"",
    "SECURITY|1|10|\"OPT\"",
    "COMPFLAGS|1|10|\"1\"",
    "CRYPFLAGS|1|10|\"1\"",
    "AUTODECRYP|1|2|\"Y\"",
    "CHECKMAXPSESSIONS|1|2|\"N\"",
    "CALLINGNUMCHECK|1|2|\"N\"",
    "ACCEPTUNKNOWNUSER|4|12|\"0\"",
    "USEPKI|1|4|\"NO\"",
    "USEULS|1|9|\"OPTIONAL\"",
    "ROUTING|1|2|\"B\"",
    "OCREVAL|4|12|\"99\"",
    "ORETRY|1|20|\"10111000111011111111\"",
    "ODTRACELVL|8|7|\"0\"",
    "OEXBUF|4|12|\"2048\"",
    "OKPRIO|8|4|\"10\"",
    "OTIMEOUT|8|7|\"600\"",
    "MONTIMEOUT|8|7|\"700\"",
    "COMTIMEOUT|8|7|\"700\"",
    "XMTTIMEOUT|8|7|\"700\"",
    "MWTIMEOUT|8|7|\"700\"",
    "SYSCMDTIMEOUT|4|12|\"300\"",
    "MWSTART|8|2|\"1\"",
    "MWSTOP|8|2|\"1\"",
    "QEPRIO|8|4|\"30\"",
    "QSPRIO|8|4|\"30\"",
    "RECVBLOCKS|4|12|\"1000\"",
    "SCPRIO|8|4|\"10\"",
    "SDSNMAX|4|12|\"100\"",
    "SDSNPRIO|8|4|\"40\"",
    "SENDBLOCKS|4|12|\"1000\"",
    "SEPRIO|8|4|\"50\"",
    "SLEEP|8|7|\"30\"",
    "SSCREATE|8|2|\"0\"",
    "DISKSPACEWARN|4|12|\"50000\"",
    "DISKSPACEERR|4|12|\"1000\"",
    "DISKSPACEDELAY|4|12|\"600\"",
    "DISKSPACEREJECT|4|12|\"5000\"",
    "CRYPERRDELAY|4|12|\"300\"",
    "SYNCDL|4|12|\"500\"",
    "SYNCTO|4|12|\"120\"",
    "TIMESTAMP|8|7|\"2\"",
    "TMAXCON|4|12|\"0\"",
    "TSTODPRCT|8|7|\"90\"",
    "VFTYP|1|2|\"V\"",
    "XMCREATE|8|2|\"1\"",
    "ZYNDIAEXTENDEDMODE|1|4|\"0\"",
    "JOBIDSTAMP|1|4|\"0\"",
    "RLOGMAXSIZE|4|12|\"2000000\"",
    "NUMRLOGS|4|12|\"NOLIMIT\"",
    "RLCOMAXSIZE|4|12|\"200000\"",
    "RLSTATMAXSIZE|4|12|\"2000000\"",
    "NUMRLSTATS|4|12|\"NOLIMIT\"",
    "RLDBMAXSIZE|4|12|\"1000000\"",
    "BACKUPINT|4|12|\"720\"",
    "CDWAIT|8|7|\"0\"",
    "BRICKOFTPTI|4|12|\"20\"",
    "CODEIN|1|2|\"A\"",
    "CODEOUT|1|2|\"X\"",
    "USERFIELD|1|10|one blank",
    "EERP_IN|1|10|\"NORMAL\"",
    "EERP_OUT|1|10|\"NORMAL\"",
    "RETRY|1|40|\"00/00/00 00:01:00\"",
    "TRACEOFF|4|12|\"0\"",
    "TRACEALWAYSTOFILE|4|12|\"0\"",
    "TRACECONNERR|4|12|\"0\"",
    "TRACEMAXITEM|4|12|\"1024\"",
    "TRACEMAXSIZE|4|12|\"1024\"",
    "AGENT_LOGLEVEL|8|7|\"0\"",
    "AGENT_HEARTBEAT|8|7|\"0\"",
    "DIALCOUNT|4|12|\"5\"",
    "DIALRTIME|4|12|\"5\"",
    "REDOMAXSIZE|4|12|\"1000000\"",
    "NUMREDOLOGS|4|12|\"NOLIMIT\"",
    "LOGINTIMEOUT|4|12|\"30\"",
    "MAXLOGINS|4|12|\"8\"",
    "LOGINFAILMAX|4|12|\"5\"",
    "LOGINDELAYMAX|4|12|\"10\"",
};

using Row = std::tuple<int, int, std::string>;  // TYPE, LEN, VAL

// Splits each kExpected entry at its three bars and keys the result by NAME, so the order of
// insertion noted above the list is lost here and the tests compare content only. LID cannot stand
// in the list as a fixed text, so the caller passes the station id it also gave to rpdipr.
std::map<std::string, Row> expected_rows(const std::string &lid) {
  std::map<std::string, Row> m;
  for (const char *e : kExpected) {
    std::string s = e;
    // In ACTPCOUNT|8|7|"10" the bars stand at 9, 11 and 13, which gives type 8, length 7 and the
    // quoted text "10" with its quotes still on. An entry with fewer than three bars would break
    // the substr and stoi calls below.
    const size_t a = s.find('|'), b = s.find('|', a + 1), c = s.find('|', b + 1);
    std::string val = s.substr(c + 1);
    // The entries written in words carry no quotes, so they cannot be confused with a literal
    // value. Quoted values lose just their first and last character.
    if (val == "the local station id")
      val = lid;
    else if (val == "three blanks")
      val = "   ";
    else if (val == "one blank")
      val = " ";
    else
      val = val.substr(1, val.size() - 2);
    // A name listed twice would silently keep its last entry, since the assignment overwrites.
    m[s.substr(0, a)] = Row{std::stoi(s.substr(a + 1, b - a - 1)), std::stoi(s.substr(b + 1, c - b - 1)), val};
  }
  return m;
}

// Reads the whole PT table into a map through a cursor. The DECLARE call already delivers the
// first row, which is why the loop stores before it fetches. An empty table ends at once with
// RPDSQL_NO_ROW and gives an empty map.
std::map<std::string, Row> pt_rows() {
  std::map<std::string, Row> m;
  char name[20], val[40];
  int16_t type = 0;
  int32_t len = 0;
  // The bindings refer to these local variables, and each FETCH refills them through the same
  // outs. The variables must therefore stay alive and unchanged in type for as long as the cursor
  // is read.
  auto outs = zyn::sql::out(name, type, len, val);
  int rc = zyn::sql::exec("DECLARE PTC CURSOR FOR SELECT NAME, TYPE, LEN, VAL FROM PT", zyn::sql::in(), outs);
  while (rc == 0) {
    // Checked before the assignment, because the map would otherwise hide a parameter that has two
    // rows.
    EXPECT_EQ(m.count(name), 0u) << name;
    m[name] = Row{type, len, val};
    rc = zyn::sql::exec("FETCH PTC", outs);
  }
  // Any other code means that the read broke off early and the map holds only part of the table.
  EXPECT_EQ(rc, RPDSQL_NO_ROW);
  (void)zyn::sql::exec("CLOSE PTC");
  return m;
}

// The texts the operator-command runner was handed.
std::vector<std::string> g_run;

// Operator-command runner for the tests. It records the text before looking at it, so g_run also
// holds commands that then fail, and it does not check the verb: choosing the lines that are
// handed over is the work of rpdipr, which the tests verify through g_run.
int record_and_apply(const char *text) {
  g_run.push_back(text);
  // "setparm NAME=VALUE": change the row as the setparm command does.
  std::string s = text;
  // In "SP SLEEP=60" the blank is at 2 and the equals sign at 8, which gives the name SLEEP and
  // the value 60. Everything behind the first equals sign belongs to the value, including a
  // leading blank as in "setparm CNSMSGS= ABC".
  const size_t blank = s.find(' '), eq = s.find('=');
  // A command without a value, such as "setparm NOSUCH", ends here with 12, the code that the test
  // of a failing command looks for in the trace.
  if (blank == std::string::npos || eq == std::string::npos) return 12;
  std::string name = s.substr(blank + 1, eq - blank - 1), value = s.substr(eq + 1);
  return zyn::sql::exec("UPDATE PT SET VAL = ? WHERE NAME = ?", zyn::sql::in(value, name));
}

// Prepares a database for each test in a child process, so that the process running the test body
// has not yet loaded the environment and every later child starts fresh. The order matters: the
// catalogue and rpdini come before any test calls sqlOpenDB and rpdipr.
class DefParms : public zyn::admtest::AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    make_catalogue();
    zyn::admtest::in_child([] { ASSERT_EQ(0, rpdini()); });
  }
  // SetUp does not write this file. A test that wants initial commands must write it before it
  // calls rpdipr.
  std::string command_file() const { return initdir_ + "/rdmini.dat"; }
};

TEST_F(DefParms, ANewDatabaseHoldsExactlyTheDefaultsWithItsStationId) {
  // Ties the list above to the number of defaults in the code, so a parameter added to one of them
  // alone is noticed here.
  ASSERT_EQ(std::size(kExpected), static_cast<size_t>(RPDIPR_COUNT));
  // g_run and the installed runner are process memory, so clearing, running and checking them have
  // to happen inside the same child.
  zyn::admtest::in_child([] {
    ASSERT_EQ(0, sqlOpenDB());
    g_run.clear();
    rpdipr_set_opcmd(record_and_apply);
    ASSERT_EQ(0, rpdipr("LOCAL01"));
    EXPECT_TRUE(g_run.empty());  // no command file
  });
  // A second process reads the rows, which shows that they were really stored and were not just
  // visible to the process that inserted them.
  zyn::admtest::in_child([] {
    const auto got = pt_rows();
    const auto want = expected_rows("LOCAL01");
    // The loop below finds only missing or differing rows; this count is what catches a surplus
    // one.
    EXPECT_EQ(got.size(), static_cast<size_t>(RPDIPR_COUNT));
    for (const auto &[name, row] : want) {
      auto it = got.find(name);
      // Has to be fatal, because the next line dereferences the iterator.
      ASSERT_NE(it, got.end()) << name;
      EXPECT_EQ(it->second, row) << name;
    }
    // Through the table layer as the parameter service reads them.
    PTelem rec{};
    // Blanks are the whole value here, so a layer that trimmed trailing blanks would return an
    // empty text.
    ASSERT_EQ(0, getPTelemByName("SIDTRACE", &rec));
    EXPECT_STREQ(rec.VAL, "   ");
    // The 20 digits fill the length of 20 completely, so a value cut by one character would show.
    ASSERT_EQ(0, getPTelemByName("ORETRY", &rec));
    EXPECT_STREQ(rec.VAL, "10111000111011111111");
    EXPECT_EQ(rec.LEN, 20);
  });
}

TEST_F(DefParms, ParameterLinesOfTheCommandFileRunAndOtherLinesDoNot) {
  // With the 13 characters of "setparm RLDB=" the last line of the file has 1113 characters,
  // beyond the limit of 1023 named in the trace.
  const std::string long_value(1100, '9');
  // Only SP and SetParm in any of the spellings used here count as parameter lines. A longer word
  // such as setparms, a line behind an asterisk, a bare sp and other commands are passed over.
  zyn::admtest::write_file(command_file(),
                      "* initial commands\n"
                      "SP SLEEP=60\n"
                      "SetParm MAXCMD=5\n"
                      "setparms KEEPDAYS=3\n"
                      "*setparm KEEPDAYS=4\n"
                      "sp\n"
                      "start xmt\n"
                      "setparm CNSMSGS=+\n"
                      "   ABC\n"
                      "setparm RLDB=" + long_value + "\n");
  zyn::admtest::in_child([] {
    ASSERT_EQ(0, sqlOpenDB());
    g_run.clear();
    rpdipr_set_opcmd(record_and_apply);
    ASSERT_EQ(0, rpdipr("LOCAL01"));
    // The texts arrive in file order with their spelling kept. The continued line is joined
    // without its plus sign, and the three leading blanks of the second part shrink to one.
    EXPECT_EQ(g_run, (std::vector<std::string>{"SP SLEEP=60", "SetParm MAXCMD=5", "setparm CNSMSGS= ABC"}));
    EXPECT_EQ(std::get<2>(pt_rows()["SLEEP"]), "60");
    EXPECT_EQ(std::get<2>(pt_rows()["MAXCMD"]), "5");
    // Still the default, although two of the passed-over lines would have set 3 or 4.
    EXPECT_EQ(std::get<2>(pt_rows()["KEEPDAYS"]), "7");
  });
  EXPECT_TRUE(traced("longer than 1023 characters not run"));
}

TEST_F(DefParms, AFailingCommandIsTracedAndTheResultStaysZero) {
  zyn::admtest::write_file(command_file(), "setparm NOSUCH\n");
  zyn::admtest::in_child([] {
    ASSERT_EQ(0, sqlOpenDB());
    g_run.clear();
    rpdipr_set_opcmd(record_and_apply);
    EXPECT_EQ(0, rpdipr("LOCAL01"));
    // The line was handed to the runner once; its result of 12 goes to the trace and not into the
    // result of rpdipr.
    EXPECT_EQ(g_run.size(), 1u);
  });
  EXPECT_TRUE(traced("rpdipr: rc = 12 for setparm NOSUCH"));
}

// A program that links the core runs the lines through the operator
// commands without any start-up call of its own.
TEST_F(DefParms, TheCoreRunsTheLinesThroughTheOperatorCommands) {
  zyn::admtest::write_file(command_file(), "sp SLEEP=60\nsetparm MAXCMD=5\n");
  zyn::admtest::in_child([] {
    ASSERT_EQ(0, sqlOpenDB());
    ASSERT_EQ(0, rpdipr("LOCAL01"));
    // The defaults are 30 here and 1 for MAXCMD, so the changed values prove that a runner was in
    // place although this test installs none.
    EXPECT_EQ(std::get<2>(pt_rows()["SLEEP"]), "60");
    EXPECT_EQ(std::get<2>(pt_rows()["MAXCMD"]), "5");
  });
}

TEST_F(DefParms, WithoutARunnerTheLinesAreTracedNotRun) {
  zyn::admtest::write_file(command_file(), "sp SLEEP=60\n");
  zyn::admtest::in_child([] {
    rpdipr_set_opcmd(nullptr);  // zyn_core_start installed the operator commands
    ASSERT_EQ(0, sqlOpenDB());
    ASSERT_EQ(0, rpdipr("LOCAL01"));
    EXPECT_EQ(std::get<2>(pt_rows()["SLEEP"]), "30");
  });
  EXPECT_TRUE(traced("no operator-command runner, line not run: sp SLEEP=60"));
}

TEST_F(DefParms, AFailedInsertionEndsWith99AndKeepsTheRowsBefore) {
  zyn::admtest::write_file(command_file(), "sp SLEEP=60\n");
  zyn::admtest::in_child([] {
    ASSERT_EQ(0, sqlOpenDB());
    // Storing CNTIE beforehand makes the insertion of the same name by rpdipr fail at the seventh
    // default.
    PTelem rec{};
    std::snprintf(rec.NAME, sizeof rec.NAME, "CNTIE");
    rec.TYPE = 4;
    rec.LEN = 12;
    std::snprintf(rec.VAL, sizeof rec.VAL, "1");
    ASSERT_EQ(0, insPTelem(&rec));
    g_run.clear();
    rpdipr_set_opcmd(record_and_apply);
    EXPECT_EQ(99, rpdipr("LOCAL01"));
    EXPECT_TRUE(g_run.empty());  // the command file is not read
    const auto rows = pt_rows();
    EXPECT_EQ(rows.size(), 7u);  // the six before CNTIE and CNTIE itself
    EXPECT_EQ(rows.count("BBPRIO"), 1u);
    // CNTGC comes directly after CNTIE in the order of insertion, so its absence shows that rpdipr
    // stops at the first failure, while BBPRIO shows that earlier rows are not taken back.
    EXPECT_EQ(rows.count("CNTGC"), 0u);
  });
  EXPECT_TRUE(traced("rpdipr, ipr_store: Unable to INSERT parameter \"CNTIE\" (rc = 256274)"));
}

// Every parameter the programs read by a literal name through the
// parameter service (and the typed values its load fills) has a row in a
// new database, so that SETPARM can set it and LISTPARM shows it.  The names
// the service answers itself are no rows.
TEST(DefaultParameterNames, EveryParameterTheCodeReadsHasADefaultRow) {
  using zyn::test::scan::Entry;
  const std::vector<Entry> entries = {
      {"rpdprm", -1, "", 1, {"\"get\"", "\"set\""}},
      {"param_int32", -1, "", 0, {}},
  };
  // Only these directories are searched. A parameter read solely from source elsewhere goes
  // unnoticed until its directory is added.
  const auto tree = zyn::test::scan::read_tree(ZYN_SOURCE_DIR, {"core", "server", "comm", "security", "tools"});
  const auto r = zyn::test::scan::find_names(tree, entries);
  // The service folds names to upper case, so "cmdtrace" is the row CMDTRACE.
  const auto upper = [](std::string n) {
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char &c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return n;
  };
  std::map<std::string, std::string> read;  // name -> where first read
  // emplace keeps the first place found for a name and ignores later ones.
  for (const auto &f : r.found) read.emplace(upper(f.key), f.file + ":" + std::to_string(f.line));
  // The typed values of the service's load, by the names of its table.
  const std::string loader = zyn::test::read_file(std::string(ZYN_SOURCE_DIR) + "/core/base/rpdprm.cpp");
  // Takes the text between "ZYN_L(", six characters long, and the next closing parenthesis, so
  // ZYN_L(SLEEP) would yield SLEEP. An argument of plain n is left out, or it would be reported as
  // a parameter without a row.
  for (size_t at = loader.find("ZYN_L("); at != std::string::npos; at = loader.find("ZYN_L(", at + 1)) {
    const size_t end = loader.find(')', at);
    const std::string name = loader.substr(at + 6, end - at - 6);
    if (name != "n") read.emplace(name, "core/base/rpdprm.cpp");
  }
  // Without this floor a scan that found nothing would leave the list of missing names empty and
  // the test would pass.
  ASSERT_GE(read.size(), 60u);  // far fewer: the reader lost its way
  std::set<std::string> rows;
  for (const auto &d : zyn::adm::default_parms()) rows.insert(d.name);
  const std::set<std::string> kOwnNames = {"ZYNENV", "ZYNMODE", "TESTMODE"};
  std::string missing;
  // Gathers all missing names with the place of their first read, so that one failing run lists
  // them together.
  for (const auto &[name, where] : read)
    if (rows.count(name) == 0 && kOwnNames.count(name) == 0) missing += "\n  " + name + " (" + where + ")";
  EXPECT_TRUE(missing.empty()) << "parameters read without a default row:" << missing;
  // The rows the programs read beyond the classic set keep the behaviour of
  // a database without them.
  std::map<std::string, std::string> value;
  // A default may have a null value, from which a std::string must not be built.
  for (const auto &d : zyn::adm::default_parms()) value[d.name] = d.val != nullptr ? d.val : "";
  EXPECT_EQ(value["ACCEPTUNKNOWNUSER"], "0");
  EXPECT_EQ(value["SYSCMDTIMEOUT"], "300");
}

}  // namespace
