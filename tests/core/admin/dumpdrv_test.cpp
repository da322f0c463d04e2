// Tests of the database dump and load: the golden dump line of one row of
// every table, a full round trip into a fresh database, a maximal row, the
// rows a load leaves out by rule, and the driver's errors.
#include "core/admin/dumpdrv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/admin/defparms.h"
#include "core/base/cmdvalue.h"
#include "core/cmd/zyncal.h"
#include "tests/core/admin/dump_fixture.h"
#include "tests/support/case_name.h"

namespace {

using zyn::dumptest::has;
using zyn::dumptest::kD;

// Adds nothing to the fixture, but gives the plain tests their suite name and is the base of the
// three suites with parameters below.
class DumpDrv : public zyn::dumptest::DumpTest {};

using zyn::dumptest::kGolden;


TEST_F(DumpDrv, EveryTableWritesItsRowAsTheGoldenLine) {
  init(env_);
  check(env_, zyn::dumptest::fill);
  const std::string file = tmp_.file("full.dmp");
  std::vector<std::string> out;
  // On a failure the captured messages are printed, since the child's output is not visible
  // otherwise.
  ASSERT_EQ(0, dump(env_, file, &out)) << ::testing::PrintToString(out);
  const std::vector<std::string> lines = dump_lines(file);
  // Goes on after a missing line, so one run names all that differ. The PT line comes from init()
  // and not from fill(), which writes no PT row.
  for (const char *g : kGolden) EXPECT_TRUE(has(lines, g)) << "missing: " << g;
  // The header, the version row, and the messages of the run.
  const std::string text = zyn::admtest::read_file(file);
  // rfind with position 0 can match only at the start, which makes it a test for a prefix. The
  // time after "at" changes with each run and is not compared.
  EXPECT_EQ(text.rfind("* Dump of ZYN database " + dbdir_ + ": at ", 0), 0u) << text.substr(0, 80);
  // Takes the three characters around the first line end: the header ends in a blank and is
  // followed by an empty line.
  EXPECT_EQ(text.substr(text.find('\n') - 1, 3), " \n\n");
  bool version = false;
  for (const std::string &l : lines)
    version |= l.rfind(std::string("DB DBVERSION=\"") + rpx_version_text() + "\" DBDATE=\"", 0) == 0;
  EXPECT_TRUE(version);
  EXPECT_TRUE(has(out, "I: Dumping table AC.")) << ::testing::PrintToString(out);
  EXPECT_TRUE(has(out, "I: Table AC has been written."));
  EXPECT_TRUE(has(out, "I: Table AV has been written."));
  // AC and AV are reported as written, but BB must not be, although its row is in the file. A
  // change to these messages has to keep that difference.
  EXPECT_FALSE(has(out, "I: Table BB has been written."));
  EXPECT_TRUE(has(out, "I: The dump has been written to " + file + "."));
  struct stat st {};
  ASSERT_EQ(0, ::stat(file.c_str(), &st));
  // The mask removes the file type bits. Only the owner may read or write the dump, which contains
  // passwords as plain text, for example PASSWORD="secret" in the BT line.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The lines of the tables that a load restores as they are (not AV, RI,
// the version row, operator commands).
std::vector<std::string> restorable(const std::vector<std::string> &lines) {
  // The three characters compared include the blank after the table name, so a longer name
  // starting with the same two letters would not be dropped by mistake.
  std::vector<std::string> out;
  for (const std::string &l : lines) {
    const std::string t = l.substr(0, 3);
    if (t != "AV " && t != "RI " && t != "DB " && t != "OK ") out.push_back(l);
  }
  return out;
}

TEST_F(DumpDrv, AFullDumpLoadsIntoAFreshDatabaseWithEveryTableAsDumped) {
  init(env_);
  check(env_, zyn::dumptest::fill);
  // Two names are needed because a dump is appended to an existing file; with one name the second
  // dump would contain the rows of the first.
  const std::string first = tmp_.file("first.dmp"), second = tmp_.file("second.dmp");
  ASSERT_EQ(0, dump(env_, first));
  init(env2_);
  std::vector<std::string> out;
  ASSERT_EQ(0, load(env2_, first, &out)) << ::testing::PrintToString(out);
  EXPECT_EQ(out.front(), "I: Loading the database in " + db2_ + ".");
  EXPECT_TRUE(has(out, "I: Loading table KT.")) << ::testing::PrintToString(out);
  // The four are one row each of AV, DB, RI and OK, as written by fill() and by the making of the
  // database.
  EXPECT_TRUE(has(out, "I: 4 rows were not loaded by rule (connection statistics, version row, running processes, "
                       "operator commands)."));
  // The header is a comment and is not counted as read, whereas empty lines are. That is why one
  // is taken off the number of lines in the file.
  const size_t lines = zyn::admtest::lines_of(zyn::admtest::read_file(first)).size();
  EXPECT_EQ(out.back(), "I: The database has been loaded: " + std::to_string(lines - 1) + " lines read, 0 failed.");
  ASSERT_EQ(0, dump(env2_, second));
  const std::vector<std::string> a = dump_lines(first), b = dump_lines(second);
  // Compares the order as well as the content, so the dump must write tables and rows in the same
  // sequence for both databases.
  EXPECT_EQ(restorable(a), restorable(b));
  // Left out: the running process, the statistics, the operator command; the
  // version row is the fresh database's own.
  for (const std::string &l : b) {
    EXPECT_NE(l.substr(0, 3), "AV ") << l;
    EXPECT_NE(l.substr(0, 3), "RI ") << l;
    EXPECT_NE(l.substr(0, 3), "OK ") << l;
  }
  check(env2_, [] {
    int32_t cn = 0;
    ASSERT_EQ(0, rpddcn(&cn));
    EXPECT_EQ(cn, 101);  // numbering goes on after the loaded counter
    KTelem kt{};
    ASSERT_EQ(0, getKTelemByCn(10, &kt));
    // The loaded command must belong to no process, since the RI rows of the processes are not
    // loaded.
    EXPECT_EQ(kt.ZYNID, -1);
  });
}

// A queued operator command is its KT row (type OK) and its OK row: a load
// takes both or neither, so that no command is left without its text.
struct OpcmdCase {
  const char *name;
  int options;
  // Whether both rows of the command are expected in the target; a case in which just one of them
  // arrives is not allowed.
  bool loaded;
};

class DumpDrvOpcmd : public DumpDrv, public ::testing::WithParamInterface<OpcmdCase> {};

TEST_P(DumpDrvOpcmd, TheCommandRowAndItsTextLoadTogether) {
  const OpcmdCase &c = GetParam();
  init(env_);
  check(env_, [] {
    // fill() writes the OK row with number 19 but no command row for it. The KT row added here has
    // the same number and makes the pair complete.
    zyn::dumptest::fill();
    KTelem kt{};
    kt.CN = 19;
    zyn::dumptest::set(kt.CMDTYPE, "OK"), zyn::dumptest::set(kt.STATUS, "qn");
    zyn::dumptest::set(kt.DTCREATED, kD), zyn::dumptest::set(kt.DTSCHEDULE, kD);
    kt.PRIORITY = 50;
    ASSERT_EQ(0, insKTelem(&kt));
  });
  const std::string file = tmp_.file("full.dmp");
  ASSERT_EQ(0, dump(env_, file));
  init(env2_);
  std::vector<std::string> out;
  ASSERT_EQ(0, load(env2_, file, &out, c.options)) << ::testing::PrintToString(out);
  check(env2_, [&c] {
    OKelem ok{};
    KTelem kt{};
    // Both rows are read before either result is judged, so a failure shows whether one half of
    // the pair was loaded alone.
    const int okrc = getOKelemByCn(19, &ok), ktrc = getKTelemByCn(19, &kt);
    if (c.loaded) {
      ASSERT_EQ(0, okrc);
      EXPECT_STREQ(ok.TEXTOK, "listcmd");
      ASSERT_EQ(0, ktrc);
      EXPECT_STREQ(kt.CMDTYPE, "OK");
      EXPECT_STREQ(kt.STATUS, "qn");
    } else {
      EXPECT_NE(0, okrc);
      EXPECT_NE(0, ktrc) << "a command of type OK without its text";
    }
    EXPECT_EQ(0, getKTelemByCn(10, &kt)) << "the other commands load";
    RIelem ri{};
    // Process rows stay out with the option too: it admits operator commands and nothing else from
    // the list in the message.
    EXPECT_NE(0, getRIelemByZynid(77, &ri));
  });
  // Left out by rule: AV, RI, DB, and without the option the two rows of
  // the operator command.
  const std::string skipped = c.loaded ? "3" : "5";
  EXPECT_TRUE(has(out, "I: " + skipped + " rows were not loaded by rule (connection statistics, version row, "
                       "running processes, operator commands)."))
      << ::testing::PrintToString(out);
}

INSTANTIATE_TEST_SUITE_P(Cases, DumpDrvOpcmd,
                         ::testing::Values(OpcmdCase{"Plain", 0, false}, OpcmdCase{"WithOpcmds", ZYNWDB_OPCMDS, true}),
                         zyn::test::NamedCase());

// A row whose texts fill their columns, with double quotes, a single quote
// and a line end, written and loaded back unchanged.
TEST_F(DumpDrv, AMaximalRowWithQuotesRoundTrips) {
  init(env_);
  // 128 characters, with the double quote at the very end, where its doubled form stands directly
  // before the closing quote of the value.
  const std::string key = std::string(127, 'k') + "\"";
  // The replacement below puts four characters in place of five, so the text ends up with 1023
  // characters. Nearly all of them are quotes and double in the file, which makes the written line
  // about twice as long as the value.
  std::string text(1024, '"');
  text.replace(100, 5, "it's");
  // A line end inside the value forces the dump to spread the row over more than one line and the
  // load to join it again.
  text[600] = '\n';
  std::string dsn(254, '"');
  // Four characters replace four, so the length stays 254 and the copy of 255 bytes below includes
  // the ending zero.
  dsn.replace(0, 4, "/x'y");
  check(env_, [&] {
    TTelem tt{};
    zyn::dumptest::set(tt.KEY, key.c_str());
    // Copies size + 1 bytes, that is 1024, to take the ending zero along.
    std::memcpy(tt.TEXT, text.c_str(), text.size() + 1);
    ASSERT_EQ(0, insTTelem(&tt));
    VDelem vd{};
    vd.CN = 5;
    for (char *f : {vd.DSNLOCAL, vd.CODETABLE, vd.CRYPTABLE, vd.COMPTABLE}) std::memcpy(f, dsn.c_str(), 255);
    zyn::dumptest::set(vd.RECFM, "\""), zyn::dumptest::set(vd.FILETYPE, "\"\"\"\"\"\"\"\"");
    zyn::dumptest::set(vd.DISP, "K"), zyn::dumptest::set(vd.CODE, "\"\"\"\""), zyn::dumptest::set(vd.STATUSDSN, "o");
    // The largest 32-bit number and a negative one, to show that the sign and the full range
    // survive the way through text.
    vd.MAXRECL = INT32_MAX, vd.APPROXSIZE = -1;
    ASSERT_EQ(0, insVDelem(&vd));
  });
  const std::string file = tmp_.file("max.dmp");
  ASSERT_EQ(0, dump(env_, file));
  init(env2_);
  std::vector<std::string> out;
  ASSERT_EQ(0, load(env2_, file, &out)) << ::testing::PrintToString(out);
  check(env2_, [&] {
    TTelem tt{};
    // The search uses the original key, so it succeeds only if the quote at its end was restored
    // as a single character.
    ASSERT_EQ(0, getTTelemByKey(key.c_str(), &tt));
    EXPECT_EQ(std::string(tt.TEXT), text);
    VDelem vd{};
    ASSERT_EQ(0, getVDelemByCn(5, &vd));
    for (const char *f : {vd.DSNLOCAL, vd.CODETABLE, vd.CRYPTABLE, vd.COMPTABLE}) EXPECT_EQ(std::string(f), dsn);
    EXPECT_STREQ(vd.FILETYPE, "\"\"\"\"\"\"\"\"");
    EXPECT_EQ(vd.MAXRECL, INT32_MAX);
    EXPECT_EQ(vd.APPROXSIZE, -1);
  });
}

// The driver's answers to files and arguments that do not load.
struct LoadCase {
  const char *name;
  const char *file;         // content, or null: no file
  int rc;
  std::vector<std::string> messages;  // in this order among the output
};

class DumpDrvLoad : public DumpDrv, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(DumpDrvLoad, GivesItsResultAndMessages) {
  const LoadCase &c = GetParam();
  init(env_);
  const std::string file = tmp_.file("in.dmp");
  // A null content writes no file, which is how the case MissingFile differs from one with an
  // empty file.
  if (c.file != nullptr) zyn::admtest::write_file(file, c.file);
  std::vector<std::string> out;
  EXPECT_EQ(c.rc, load(env_, file, &out)) << ::testing::PrintToString(out);
  // The position never goes back, so messages must appear in the given order, with others allowed
  // between them. Once one is missing, the position is at the end and the messages after it are
  // reported as missing too.
  size_t at = 0;
  for (const std::string &m : c.messages) {
    while (at < out.size() && out[at] != m) ++at;
    EXPECT_LT(at, out.size()) << "missing: " << m << "\n" << ::testing::PrintToString(out);
  }
}

// The cases separate two kinds of failure. A line that cannot be read, or a KT row that cannot be
// stored, ends the load at once. An SL row that cannot be stored is counted, the EC line after it
// is still processed, and the load fails at the end with "1 of 3 rows". CommentsOnly shows that
// comments do not count as lines read, and EmptyLinesCountAndLoad that empty ones do: two empty
// lines and one row give 3. MissingFile lists no message, so only its result 27 is checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, DumpDrvLoad,
    ::testing::Values(
        LoadCase{"UnknownTable", "* a dump\n\nZZ CN=\"1\"\n", 99,
                 {"E: The dump line names an unknown table.", "E: The dump line failed with return code 2: ZZ CN=\"1\""}},
        LoadCase{"RepeatedColumn", "EC CN=\"5\" CN=\"6\" CNCMD=\"1\" STATUSCN=\"e\"\n", 99,
                 {"E: A column is given twice or a required column is missing.",
                  "E: The dump line failed with return code 4: EC CN=\"5\" CN=\"6\" CNCMD=\"1\" STATUSCN=\"e\""}},
        LoadCase{"UndefinedColumn", "EC CN=\"5\" CNCMD=\"1\" STATUS=\"e\"\n", 99,
                 {"E: A column name is not valid."}},
        LoadCase{"MissingColumn", "EC CN=\"5\" CNCMD=\"1\"\n", 99,
                 {"store_EC: GET_VAL(STATUSCN) failed (rc = 4)",
                  "E: The dump line failed with return code 4: EC CN=\"5\" CNCMD=\"1\""}},
        LoadCase{"SignedCommandNumber", "EC CN=\"+5\" CNCMD=\"1\" STATUSCN=\"e\"\n", 99,
                 {"E: A value is not valid for its column."}},
        LoadCase{"ValueLongerThanItsColumn", "EC CN=\"5\" CNCMD=\"1\" STATUSCN=\"ee\"\n", 99,
                 {"store_EC: STATUSCN is longer than 1 characters (2)", "E: A value is not valid for its column."}},
        LoadCase{"CommentsOnly", "* one\n* two\n", 99,
                 {"E: Loading the database failed: 0 lines read, 0 failed."}},
        LoadCase{"MissingFile", nullptr, 27, {}},
        LoadCase{"EmptyLinesCountAndLoad", "\nEC CN=\"5\" CNCMD=\"1\" STATUSCN=\"e\"\n\n", 0,
                 {"I: Loading table EC.", "I: The database has been loaded: 3 lines read, 0 failed."}},
        LoadCase{"GroupThreeStoreFailureGoesOnAndFails",
                 "TT KEY=\"k\" TEXT=\"t\"\nSL CNFIRST=\"1\" CNAFTERWRD=\"2\" DTCREATED=\"no date\" DTDONE=\"\" "
                 "STATUS=\"pn\"\n"
                 "EC CN=\"5\" CNCMD=\"1\" STATUSCN=\"e\"\n",
                 99,
                 {"INSERT SL failed (rc = 24602000)", "I: Loading table EC.", "E: 1 of 3 rows could not be stored.",
                  "E: Loading the database failed: 3 lines read, 1 failed."}},
        LoadCase{"StationIdWithABlank", "ST SID=\"PART NER\" NETID=\"n\" STATNAME=\"s\" PHONE=\"p\" SIDTYP=\"R\"\n", 99,
                 {"store_ST: SID='PART NER' is to long or contains invalid charcter(s)",
                  "E: The dump line failed with return code 15700000: ST SID=\"PART NER\" NETID=\"n\" STATNAME=\"s\" "
                  "PHONE=\"p\" SIDTYP=\"R\""}},
        LoadCase{"NetworkIdWithATab", "ST SID=\"PARTNER\" NETID=\"PART\tNER9\" STATNAME=\"s\" PHONE=\"p\" SIDTYP=\"R\"\n",
                 99, {"store_ST: NETID='PART\tNER9' is to long or contains invalid chararcter(s)"}},
        LoadCase{"RouteNeighbourBreakingTheIdRules", "RT SIDDEST=\"PARTNER\" SIDNEIGHB=\"hub\" PRIORITY=\"1\"\n", 99,
                 {"store_RT: SIDNEIGHB='hub' is to long or contains invalid charcter(s)"}},
        LoadCase{"NkOfAStationIdBreakingTheIdRules",
                 "NK SID=\"P\tQ\" FTP=\"O\" PROTOCOL=\"T\" PRIORITY=\"1\" FLGSUSPND=\"FALSE\" AUTODIAL=\"N\" DELAY=\"0\" "
                 "PSESSIONS=\"1\"\n",
                 99, {"store_NK: SID='P\tQ' is to long or contains invalid charcter(s)"}},
        LoadCase{"GroupOneStoreFailureStops",
                 "KT CN=\"7\" CMDTYPE=\"SE\" PRIORITY=\"50\" DTCREATED=\"no date\" DTDONE=\"\" DTSCHEDULE=\"\" "
                 "FLAGSERIAL=\"0\" STATUS=\"qn\" HELDBY=\"\" XIDHELD=\"\" DTHOLD=\"\" FREEDBY=\"\" XIDFREED=\"\" "
                 "DTFREE=\"\" DELETEDBY=\"\" XIDDELETED=\"\" ERRORCODE=\"0\"\nEC CN=\"5\" CNCMD=\"1\" STATUSCN=\"e\"\n",
                 99,
                 {"INSERT/UPDATE KT   failed (rc = 24602000)", "E: The dump line failed with return code 24602000: KT CN=\"7\" "
                  "CMDTYPE=\"SE\" PRIORITY=\"50\" DTCREATED=\"no date\" DTDONE=\"\" DTSCHEDULE=\"\" FLAGSERIAL=\"0\" "
                  "STATUS=\"qn\" HELDBY=\"\" XIDHELD=\"\" DTHOLD=\"\" FREEDBY=\"\" XIDFREED=\"\" DTFREE=\"\" "
                  "DELETEDBY=\"\" XIDDELETED=\"\" ERRORCODE=\"0\""}}),
    [](const ::testing::TestParamInfo<LoadCase> &i) { return std::string(i.param.name); });

// A load either stores every line or nothing: the first bad line is named
// by the dump file and its line number, and the database is left as it was.
TEST_F(DumpDrv, ALoadThatMeetsABadLineNamesItAndLeavesTheDatabaseAsItWas) {
  // The row "old" is there before the load, and the file overwrites it before the bad line. It can
  // read "before" at the end only if a change already made was taken back.
  init(env_);
  check(env_, [] {
    TTelem tt{};
    zyn::dumptest::set(tt.KEY, "old");
    zyn::dumptest::set(tt.TEXT, "before");
    ASSERT_EQ(0, insTTelem(&tt));
  });
  const std::string file = tmp_.file("bad.dmp");
  zyn::admtest::write_file(file,
                           "* Dump of ZYN database\n"
                           "TT KEY=\"old\" TEXT=\"after\"\n"
                           "ST SID=\"GOOD\" NETID=\"n\" STATNAME=\"s\" PHONE=\"p\" SIDTYP=\"R\"\n"
                           "\n"
                           "TT KEY=\"two\" TEXT=\"a text over +\n"
                           "two lines\"\n"
                           "ST SID=\"BAD ONE\" NETID=\"n\" STATNAME=\"s\" PHONE=\"p\" SIDTYP=\"R\"\n"
                           "TT KEY=\"three\" TEXT=\"t\"\n");
  std::vector<std::string> out;
  EXPECT_EQ(99, load(env_, file, &out));
  const std::vector<std::string> tail = {
      "E: The dump line failed with return code 15700000: ST SID=\"BAD ONE\" NETID=\"n\" STATNAME=\"s\" PHONE=\"p\" "
      "SIDTYP=\"R\"",
      "E: Line 7 of " + file + " could not be loaded; the database has been left as it was."};
  // std::search looks for the two messages as one block, so nothing may be printed between the
  // failed line and the line number.
  EXPECT_NE(std::search(out.begin(), out.end(), tail.begin(), tail.end()), out.end()) << ::testing::PrintToString(out);
  check(env_, [] {
    TTelem tt{};
    ASSERT_EQ(0, getTTelemByKey("old", &tt));
    EXPECT_STREQ(tt.TEXT, "before");
    // "two" and GOOD stand before the bad line and were accepted, so their absence shows that new
    // rows are undone as well as changed ones.
    EXPECT_NE(0, getTTelemByKey("two", &tt));
    STelem st{};
    EXPECT_NE(0, getSTelemBySid("GOOD", &st));
  });
  // A row that cannot be stored fails the load at its end, undone as well.
  zyn::admtest::write_file(file,
                           "TT KEY=\"old\" TEXT=\"after\"\n"
                           "SL CNFIRST=\"1\" CNAFTERWRD=\"2\" DTCREATED=\"no date\" DTDONE=\"\" STATUS=\"pn\"\n");
  EXPECT_EQ(99, load(env_, file, &out));
  EXPECT_TRUE(has(out, "E: Line 2 of " + file + " could not be loaded; the database has been left as it was."))
      << ::testing::PrintToString(out);
  check(env_, [] {
    TTelem tt{};
    ASSERT_EQ(0, getTTelemByKey("old", &tt));
    EXPECT_STREQ(tt.TEXT, "before");
  });
}

// Stations written through the call interface, with the ids the rules
// accept (blanks and lower case in a network id), dump and load back.
TEST_F(DumpDrv, StationsOfTheCallInterfaceLoadBack) {
  init(env_);
  check(env_, [] {
    // Called before the first zynUpdateStation in this process; the rest of the check is pointless
    // if it fails, hence ASSERT.
    ASSERT_EQ(0, zyncalInit());
    INFO_ST st{};
    // Contains blanks and small letters, which a network id may have; a station id with a blank is
    // refused by the load, as the case StationIdWithABlank shows.
    zyn::dumptest::set(st.netid, "Part ner 9");
    INFO_RT rt{};
    zyn::dumptest::set(rt.sidneighb, "HUB.1");
    ZynCalStationEntry e{};
    zyn::dumptest::set(e.sid, "PARTNER9");
    // The entry holds pointers and not copies, so the later change of st.netid is seen by the
    // second call without setting the entry again.
    e.info_st = &st;
    e.info_rt = &rt;
    ASSERT_EQ(0, zynUpdateStation(&e));
    zyn::dumptest::set(st.netid, "PART\tNER9");  // what the dump load refuses is refused here
    EXPECT_EQ(ZYNCAL_PARAMETER_CHECK, zynUpdateStation(&e));
  });
  const std::string file = tmp_.file("st.dmp");
  ASSERT_EQ(0, dump(env_, file));
  init(env2_);
  std::vector<std::string> out;
  ASSERT_EQ(0, load(env2_, file, &out)) << ::testing::PrintToString(out);
  check(env2_, [] {
    STelem st{};
    ASSERT_EQ(0, getSTelemBySid("PARTNER9", &st));
    // The network id must come back with both blanks; the refused second update must not have
    // changed it before the dump.
    EXPECT_STREQ(st.NETID, "Part ner 9");
  });
}

TEST_F(DumpDrv, EmptyTablesAreReportedAndASecondDumpIsAppendedAndLoadsOverTheFirst) {
  init(env_);
  const std::string file = tmp_.file("two.dmp");
  std::vector<std::string> out;
  ASSERT_EQ(0, dump(env_, file, &out));
  EXPECT_TRUE(has(out, "I: Dumping table AC.")) << ::testing::PrintToString(out);
  // An empty table gives "is empty" in place of "has been written", after the same "Dumping table"
  // message.
  EXPECT_TRUE(has(out, "I: Table AC is empty."));
  EXPECT_TRUE(has(out, "I: Table SV is empty."));
  EXPECT_FALSE(has(out, "I: Table AC has been written."));
  // Called without out, so the list checked above stays that of the first dump.
  ASSERT_EQ(0, dump(env_, file));
  int headers = 0;
  for (const std::string &l : zyn::admtest::lines_of(zyn::admtest::read_file(file)))
    headers += l.rfind("* Dump of ZYN database ", 0) == 0;
  EXPECT_EQ(headers, 2);
  // The database did not change between the dumps, so each wrote the same number of lines and the
  // sum is even.
  EXPECT_EQ(dump_lines(file).size() % 2, 0u);
  init(env2_);
  ASSERT_EQ(0, load(env2_, file, &out)) << ::testing::PrintToString(out);
  // Each table's first line was reported once.
  int store_pt = 0;
  // Adds 1 for each equal line. PT occurs in both halves of the file, but its message must appear
  // once per load and not once per half.
  for (const std::string &l : out) store_pt += l == "I: Loading table PT.";
  EXPECT_EQ(store_pt, 1);
  // The rows of the second half replace those of the first; if they were added instead, the count
  // would exceed RPDIPR_COUNT.
  check(env2_, [] { EXPECT_EQ(zyn::admtest::count_rows("PT", "NAME", true), RPDIPR_COUNT); });
}

TEST_F(DumpDrv, ArgumentsAndRightsAreChecked) {
  init(env_);
  // The limit lies between these two lengths. Further down, "/nodir/" has 7 characters and
  // substr(7) leaves 247, which gives a path of exactly 254.
  const std::string name254(254, 'n'), name255(255, 'n');
  EXPECT_EQ(-5, run(env_, [] { return zynWriteDB(nullptr, nullptr); }));
  EXPECT_EQ(-5, run(env_, [&] { return zynDumpDB(nullptr, name255.c_str()); }));
  EXPECT_EQ(-5, run(env_, [] { return zynDumpDB(nullptr, "bad\tname"); }));
  // A name given as argument takes precedence over ZYNENV: env_ is valid, yet the missing file
  // named here decides the result.
  EXPECT_EQ(28, run(env_, [&] { return zynDumpDB((tmp_.path() + "/none.dat").c_str(), "x.dmp"); }));
  EXPECT_EQ(28, run(env_, [&] { return zynWriteDB((tmp_.path() + "/none.dat").c_str(), "x.dmp"); }));
  // A file name of 254 characters is taken (it cannot be created here).
  EXPECT_EQ(99, run(env_, [&] { return zynDumpDB(nullptr, ("/nodir/" + name254.substr(7)).c_str()); }));
  // A user without A or O may neither dump nor load.
  const std::string file = tmp_.file("x.dmp");
  // A line that would load without trouble, so the right of the user is what stops it.
  zyn::admtest::write_file(file, "EC CN=\"5\" CNCMD=\"1\" STATUSCN=\"e\"\n");
  check(env_, [] {
    ASSERT_EQ(0, zyn::sql::exec("UPDATE BT SET PRIVUSR = 'U'"));
  });
  std::vector<std::string> out;
  EXPECT_EQ(18, load(env_, file, &out));
  EXPECT_TRUE(has(out, "E: rpxpriv (O) failed with return code 18.")) << ::testing::PrintToString(out);
  EXPECT_EQ(18, dump(env_, tmp_.file("y.dmp")));
  check(env_, [] {
    ECelem ec{};
    // The EC row of the file must not be in the database: the right is checked before anything is
    // stored.
    EXPECT_NE(0, getECelemByCn(5, &ec));
  });
}


// zynWriteDBAsk asks at every refused line while the answer is to go on;
// the load is undone either way, and its last message says how it ended.
namespace asked {
std::string g_asked;  // "line:code " per question, in the child
// Set in the child before the load starts; ask() gives it back for each question, 0 to stop and 1
// to go on.
int g_answer = 0;
int ask(long line, int code) {
  g_asked += std::to_string(line) + ":" + std::to_string(code) + " ";
  return g_answer;
}
}  // namespace asked

struct AskCase {
  const char *name;
  int answer;
  const char *asked;  // the questions, written into the child's output
  const char *last;   // the last message
};

class DumpDrvAsk : public DumpDrv, public ::testing::WithParamInterface<AskCase> {};

TEST_P(DumpDrvAsk, AsksAtEachRefusedLineAndUndoesTheLoad) {
  const AskCase &c = GetParam();
  init(env_);
  const std::string file = tmp_.file("asked.dmp");
  zyn::admtest::write_file(file,
                           "TT KEY=\"one\" TEXT=\"1\"\n"
                           "XX KEY=\"unknown\"\n"
                           "TT KEY=\"two\" TEXT=\"2\"\n"
                           "ST SID=\"BAD ONE\" NETID=\"n\" STATNAME=\"s\" PHONE=\"p\" SIDTYP=\"R\"\n");
  std::vector<std::string> out;
  const int answer = c.answer;
  EXPECT_EQ(99, run(env_, [&] {
              asked::g_answer = answer;
              const int rc = zynWriteDBAsk(nullptr, file.c_str(), 0, asked::ask);
              // g_asked exists in the child only, so the questions reach the parent as an extra
              // line of the captured output, printed after the load has finished.
              std::printf("asked %s\n", asked::g_asked.c_str());
              return rc;
            }, &out));
  EXPECT_TRUE(has(out, std::string("asked ") + c.asked)) << ::testing::PrintToString(out);
  ASSERT_GE(out.size(), 3u);
  // The last entry is the "asked" line, so the final message of the load is the one before it. The
  // size check above keeps the index valid.
  EXPECT_EQ(out[out.size() - 2], c.last) << ::testing::PrintToString(out);
  check(env_, [] {
    TTelem tt{};
    EXPECT_NE(0, getTTelemByKey("one", &tt)) << "nothing of the file stays";
    // With answer 1 this row was reached after the first refusal and still must not stay: going on
    // serves to find further bad lines, not to load the good ones.
    EXPECT_NE(0, getTTelemByKey("two", &tt));
  });
}

// The answer decides how far the file is read: 0 stops after 2 lines with 1 failure, 1 reads all 4
// and counts 2. The result is 99 in both cases, and only the last message tells them apart.
INSTANTIATE_TEST_SUITE_P(
    Answers, DumpDrvAsk,
    ::testing::Values(AskCase{"StopAtTheFirst", 0, "2:2 ", "E: Loading the database failed: 2 lines read, 1 failed."},
                      AskCase{"GoOnToTheEnd", 1, "2:2 4:15700000 ",
                              "E: The database has not been loaded: 4 lines read, 2 could not be loaded; the "
                              "database has been left as it was."}),
    [](const ::testing::TestParamInfo<AskCase> &i) { return std::string(i.param.name); });
}  // namespace
