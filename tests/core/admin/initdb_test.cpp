// Tests of the database creation: a complete new database (tables,
// parameters, version row, first user, stations), the messages of the run,
// the argument checks, a station file without the local station, and a
// second creation that must leave the first database as it was.
#include "core/admin/initdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/admin/defparms.h"
#include "core/base/cmdvalue.h"
#include "core/base/lpstr.h"
#include "core/base/rpdprm.h"
#include "core/db/sqlutil.h"
#include "core/tables/btav.h"
#include "core/tables/dbident.h"
#include "core/tables/pt.h"
#include "core/tables/station.h"
#include "tests/core/admin/admin_fixture.h"
#include "tests/support/dates.h"
#include "util/kox_dattim.h"

namespace {

using zyn::admtest::lines_of;

// Runs each creation in a child process. A process keeps the environment file it first used, as a
// test below shows, so a creation or a database check made in the test process itself would tie
// the later ones to its choice.
class InitDb : public zyn::admtest::AdminTest {
 protected:
  // Writes the station definitions the next creation will load. Call it before run(); a later call
  // with other text sets up a second attempt.
  void stations(const std::string &text) { zyn::admtest::write_file(initdir_ + "/rdstat.dat", text); }
  // Runs zynInitDB in a child; its result and the messages it printed.
  int run(const char *envfile, const char *lid, std::vector<std::string> *out = nullptr) {
    // Each run reuses this name, and opening it with "w" empties it, so out holds the messages of
    // the latest run alone.
    const std::string capture = tmp_.file("out.txt");
    // A std::string cannot be made from a null pointer, so null is kept in a flag of its own. This
    // keeps null apart from "": for the environment file, null means the process's own file while
    // "" is refused.
    const std::string env = envfile != nullptr ? envfile : "";
    const bool null_env = envfile == nullptr;
    const std::string id = lid != nullptr ? lid : "";
    const bool null_lid = lid == nullptr;
    pid_t pid = zyn::test::spawn([&] {
      FILE *f = std::freopen(capture.c_str(), "w", stdout);
      // 200 lies outside the range 100 to 199 that is decoded below, so a failed redirection is
      // not mistaken for a result of zynInitDB.
      if (f == nullptr) return 200;
      const int rc = zynInitDB(null_env ? nullptr : env.c_str(), null_lid ? nullptr : id.c_str());
      std::fflush(stdout);
      return rc < 0 ? 100 - rc : rc;  // exit codes are 0 to 255
    });
    const int code = zyn::test::wait_child(pid, 60000);
    if (out != nullptr) *out = lines_of(zyn::admtest::read_file(capture));
    // Undoes the child's encoding: a result of -5 leaves the child as 105 and becomes -5 again
    // here. Results from -1 to -99 survive this way; a positive result from 100 to 199 would be
    // read as negative, so the scheme relies on codes staying below 100.
    return code >= 100 && code < 200 ? -(code - 100) : code;
  }
};

TEST_F(InitDb, ANewDatabaseIsCompleteAndTheCallerIsItsAdministrator) {
  stations("ST SID=LOCAL01 NETID=local\nOP SID=LOCAL01 ODETTEID=O0013LOCAL01\n"
           "ST SID=PARTNER NETID=partner\nOP SID=PARTNER ODETTEID=O0013PARTNER\n");
  // Taken before the creation starts, this is the lower bound for the date in the version row,
  // which is checked near the end.
  const int32_t before = static_cast<int32_t>(std::time(nullptr));
  std::vector<std::string> out;
  ASSERT_EQ(0, run(env_.c_str(), "LOCAL01", &out));
  const std::string db = dbdir_;
  const std::vector<std::string> head = {
      "I: Creating the database in " + db + ".",
      "I: The database in " + db + " has been created.",
      "I: Creating the tables.",
      "I: The tables have been created.",
      "I: Storing the default parameters.",
      "I: Loading the station definitions of " + initdir_ + "/rdstat.dat.",
  };
  // One line more than the head is needed because the line right after it is read below.
  ASSERT_GE(out.size(), head.size() + 1);
  EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + static_cast<long>(head.size())), head);
  // The line shows values as stored, not as written in the file: NETID local has become LOCAL, the
  // missing name and phone print as one blank, and SIDTYP is R though the file gives none.
  EXPECT_EQ(out[head.size()], "I: ST: SID=\"LOCAL01\", NETID=\"LOCAL\", STATNAME=\" \", PHONE=\" \" SIDTYP=\"R\"");
  EXPECT_EQ(out.back(), "I: The database is ready.");
  // The database is read back in another process, so the checks see what the creation left on disk
  // and not something held in its memory.
  zyn::admtest::in_child([before] {
    char creator[11], tname[11];
    int tables = 0;
    auto outs = zyn::sql::out(creator, tname);
    // DECLARE already delivers the first row into the bound variables, and each FETCH brings the
    // next one. The loop therefore counts before it fetches, and ends at the first code that is
    // not 0.
    int rc = zyn::sql::exec("DECLARE CT CURSOR FOR SELECT CREATOR, TNAME FROM SYSTEM.SYSCATLG", zyn::sql::in(), outs);
    for (; rc == 0; rc = zyn::sql::exec("FETCH CT", outs))
      if (std::string(creator) != "SYSTEM") ++tables;
    (void)zyn::sql::exec("CLOSE CT");
    // The catalogue's own tables, created by SYSTEM, are not in this number. A table added to or
    // dropped from the creation changes it.
    EXPECT_EQ(tables, 39);
    EXPECT_EQ(zyn::admtest::count_rows("PT", "NAME", true), RPDIPR_COUNT);
    PTelem pt{};
    ASSERT_EQ(0, getPTelemByName("LID", &pt));
    EXPECT_STREQ(pt.VAL, "LOCAL01");
    // LEN is not the length of the stored value: LOCAL01 has seven characters, yet the row says
    // 17.
    EXPECT_EQ(pt.LEN, 17);
    EXPECT_EQ(zyn::admtest::count_rows("BT", "UID", true), 1);
    char *login = nullptr;
    // The one user in BT must be the account that runs the creation, so the expected UID is asked
    // from the system instead of being written here.
    ASSERT_EQ(0, lp_nt_user(&login));
    BTelem user{};
    ASSERT_EQ(0, getBTelemByUid(login, &user));
    // This first user gets privilege A and language E, and the name stays empty.
    EXPECT_STREQ(user.PRIVUSR, "A");
    EXPECT_STREQ(user.LANGUAGE, "E");
    EXPECT_STREQ(user.NAMEUSR, "");
    EXPECT_EQ(zyn::admtest::count_rows("LC", "CN"), 1);
    int32_t cn = 0;
    // The single row counted above is delivered by DECLARE itself, so no FETCH is needed before
    // the cursor is closed.
    ASSERT_EQ(0, zyn::sql::exec("DECLARE LCC CURSOR FOR SELECT CN FROM LC", zyn::sql::in(), zyn::sql::out(cn)));
    (void)zyn::sql::exec("CLOSE LCC");
    EXPECT_EQ(cn, 1);
    DBelem db{};
    ASSERT_EQ(0, getDBelemList(&db));
    EXPECT_STREQ(db.DBVERSION, rpx_version_text());
    // A null next pointer shows that the version table holds exactly one row.
    EXPECT_EQ(db.next, nullptr);
    int32_t when = 0;
    // The stored date is text. Converted to seconds, it must lie between the time taken before the
    // creation and the present.
    ASSERT_EQ(0, dattim2long(db.DBDATE, &when));
    EXPECT_GE(when, before);
    EXPECT_LE(when, static_cast<int32_t>(zyn::test::fine_now()));
    STelem st{};
    EXPECT_EQ(0, getSTelemBySid("PARTNER", &st));
  });
}

TEST_F(InitDb, ASecondCreationFailsAndLeavesTheFirstDatabaseAsItWas) {
  stations("ST SID=LOCAL01 NETID=local\n");
  ASSERT_EQ(0, run(env_.c_str(), "LOCAL01"));
  // Both the station file and the local id differ from the first creation, so anything the second
  // one wrote would show up as OTHER.
  stations("ST SID=OTHER NETID=other\n");
  std::vector<std::string> out;
  EXPECT_NE(0, run(env_.c_str(), "OTHER", &out));
  // The message pins down where the second run stops: at the creation of the database itself,
  // before tables or parameters are written. The return code only has to differ from 0.
  EXPECT_NE(std::find(out.begin(), out.end(), "E: isa_create_db failed with return code 99."), out.end())
      << ::testing::PrintToString(out);
  zyn::admtest::in_child([] {
    // Unchanged counts show that nothing was added to the first database, and the LID and station
    // checks that nothing in it was replaced.
    EXPECT_EQ(zyn::admtest::count_rows("PT", "NAME", true), RPDIPR_COUNT);
    PTelem pt{};
    ASSERT_EQ(0, getPTelemByName("LID", &pt));
    EXPECT_STREQ(pt.VAL, "LOCAL01");
    STelem st{};
    EXPECT_EQ(0, getSTelemBySid("LOCAL01", &st));
    EXPECT_NE(0, getSTelemBySid("OTHER", &st));
    EXPECT_EQ(zyn::admtest::count_rows("BT", "UID", true), 1);
    EXPECT_EQ(zyn::admtest::count_rows("DB", "DBVERSION", true), 1);
  });
}

TEST_F(InitDb, ArgumentsAreCheckedBeforeAnyFileIsTouched) {
  // This name of 255 characters is refused for its length. It gets -5 like the other bad
  // arguments, and nothing is printed.
  const std::string long_name(255, 'e');
  std::vector<std::string> out;
  EXPECT_EQ(-5, run(long_name.c_str(), "LOCAL01", &out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(-5, run("zyn\tenv.dat", "LOCAL01"));
  EXPECT_EQ(-5, run("", "LOCAL01"));
  EXPECT_EQ(-5, run(env_.c_str(), "ABCDEFGHIJKLMNOPQ"));  // 17 characters
  EXPECT_EQ(-5, run(env_.c_str(), ""));
  EXPECT_EQ(-5, run(env_.c_str(), nullptr));
  // A control character in the station id is refused, as the tab in the file name is above.
  EXPECT_EQ(-5, run(env_.c_str(), "LOC\x01"));
  const std::string missing = tmp_.file("none.dat");
  // A well-formed name of a file that does not exist is a different failure: it gives 28 instead
  // of -5, and one message says why.
  EXPECT_EQ(28, run(missing.c_str(), "LOCAL01", &out));
  EXPECT_EQ(out, (std::vector<std::string>{"E: The environment file " + missing + " does not exist."}));
  // Nothing was created.
  EXPECT_FALSE(zyn::test::read_file(dbdir_ + "/SYSCATLG.DB").size() > 0);
}

TEST_F(InitDb, AnEnvironmentFileWithoutDbKeyGives99) {
  const std::string env = tmp_.file("nodb.dat");
  // The file is readable and has its other entries; only the DB key is left out. The run must end
  // with this single message, before it announces a creation.
  zyn::admtest::write_file(env, "TEMP = '" + tempdir_ + "'\nSYSTEM = '" + std::string(ZYN_SOURCE_DIR) + "/data/msg'\n");
  std::vector<std::string> out;
  EXPECT_EQ(99, run(env.c_str(), "LOCAL01", &out));
  EXPECT_EQ(out, (std::vector<std::string>{"E: ReadParamFile (zynenv.dat, DB dir) failed with return code 99."}));
}

TEST_F(InitDb, AStationIdOfSixteenCharactersAndTheProcessEnvironment) {
  // Sixteen characters is the longest id accepted; the argument test above shows 17 being refused.
  // The id must come back from the LID parameter uncut.
  stations("ST SID=ABCDEFGHIJKLMNOP NETID=x\n");
  std::vector<std::string> out;
  ASSERT_EQ(0, run(nullptr, "ABCDEFGHIJKLMNOP", &out));  // no name: the process's own (ZYNENV)
  EXPECT_EQ(out.back(), "I: The database is ready.");
  zyn::admtest::in_child([] {
    PTelem pt{};
    ASSERT_EQ(0, getPTelemByName("LID", &pt));
    EXPECT_STREQ(pt.VAL, "ABCDEFGHIJKLMNOP");
  });
}

TEST_F(InitDb, AStationFileWithoutTheLocalStationIsReportedNotAnError) {
  stations("ST SID=PARTNER NETID=x\n");
  std::vector<std::string> out;
  // The creation still counts as done, so the result is 0. The warning takes the place of the
  // closing "ready" line, and a caller can tell the two outcomes apart by that last message.
  ASSERT_EQ(0, run(env_.c_str(), "LOCAL01", &out));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), "W: The local station LOCAL01 is not defined in the station definitions.");
  EXPECT_EQ(std::find(out.begin(), out.end(), "I: The database is ready."), out.end());
}

// The station definitions are part of the creation: when they are missing
// or do not load, the creation fails and leaves no database behind, so that
// a new attempt can follow at once.
struct Unloadable {
  // Becomes part of the test's name, so it may hold letters and digits but no blanks.
  const char *name;
  const char *file;  // content of rdstat.dat, or null: no file
  const char *report;  // a text the run's messages hold besides the failure
};

// InitDb already derives from the test base class, so only the parameter interface is added.
// TestWithParam would bring in that base a second time.
class InitDbStations : public InitDb, public ::testing::WithParamInterface<Unloadable> {};

TEST_P(InitDbStations, FailTheCreationWhichLeavesNoDatabase) {
  const Unloadable &c = GetParam();
  // The clean-up after a failure must remove what the creation made and nothing else; this file
  // shows whether it spares the rest of the directory.
  zyn::admtest::write_file(dbdir_ + "/notes.txt", "kept");  // a file of the directory's own
  if (c.file != nullptr) stations(c.file);
  std::vector<std::string> out;
  EXPECT_EQ(99, run(env_.c_str(), "LOCAL01", &out));
  const std::vector<std::string> tail = {"E: rpdist failed with return code 99.",
                                         "I: The database could not be created; what was made of it in " + dbdir_ +
                                             " has been removed."};
  // Searches for both lines next to each other and in this order, wherever they stand in the
  // output: first the failed step, then the removal.
  EXPECT_NE(std::search(out.begin(), out.end(), tail.begin(), tail.end()), out.end())
      << ::testing::PrintToString(out);
  EXPECT_NE(std::find_if(out.begin(), out.end(),
                         [&c](const std::string &l) { return l.find(c.report) != std::string::npos; }),
            out.end())
      << ::testing::PrintToString(out);
  std::vector<std::string> left;
  for (const auto &e : std::filesystem::directory_iterator(dbdir_)) left.push_back(e.path().filename().string());
  // The directory must hold exactly this one entry, so a table or catalogue file left behind fails
  // the test. With a single name expected, the order of the listing does not matter.
  EXPECT_EQ(left, std::vector<std::string>{"notes.txt"});
  // Once the file is there, the creation succeeds in the same directory.
  stations("ST SID=LOCAL01 NETID=local\n");
  out.clear();
  ASSERT_EQ(0, run(env_.c_str(), "LOCAL01", &out)) << ::testing::PrintToString(out);
  EXPECT_EQ(out.back(), "I: The database is ready.");
  zyn::admtest::in_child([] {
    // The counts are those of a first creation. In the second case LOCAL01 stood on a good line
    // before the bad one, so a leftover of that attempt could show here as an extra row.
    EXPECT_EQ(zyn::admtest::count_rows("PT", "NAME", true), RPDIPR_COUNT);
    EXPECT_EQ(zyn::admtest::count_rows("BT", "UID", true), 1);
    EXPECT_EQ(zyn::admtest::count_rows("ST", "SID", true), 1);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InitDbStations,
    ::testing::Values(Unloadable{"MissingFile", nullptr, "Could not open input file"},
                      Unloadable{"LineWithoutItsNetworkId", "ST SID=LOCAL01 NETID=local\n* a partner\nST SID=PARTNER\n",
                                 "Line 3 of "}),
    [](const ::testing::TestParamInfo<Unloadable> &i) { return std::string(i.param.name); });

TEST_F(InitDb, ADirectoryOfStationFilesLoadsThemAll) {
  const std::string dir = initdir_ + "/rdstat.dat";  // the station definitions are a directory
  // Takes the place of the file under the same name, so the creation has to notice that it is a
  // directory. Three files with one station each must give three rows in ST.
  ASSERT_EQ(0, ::mkdir(dir.c_str(), 0770));
  zyn::admtest::write_file(dir + "/1.dat", "ST SID=LOCAL01 NETID=l\n");
  zyn::admtest::write_file(dir + "/2.dat", "ST SID=P2 NETID=p\n");
  zyn::admtest::write_file(dir + "/3.dat", "ST SID=P3 NETID=p\n");
  std::vector<std::string> out;
  ASSERT_EQ(0, run(env_.c_str(), "LOCAL01", &out));
  EXPECT_EQ(out.back(), "I: The database is ready.");
  zyn::admtest::in_child([] { EXPECT_EQ(zyn::admtest::count_rows("ST", "SID", true), 3); });
}

TEST_F(InitDb, TheNamedEnvironmentFileIsTheOneWhoseDatabaseGetsTheTables) {
  // The process's ZYNENV names another installation; the tables must still
  // land beside the catalogue in the named file's directory.
  const std::string other_db = tmp_.file("otherdb");
  // The other directory really exists, so tables sent there by mistake would be written and found,
  // and not merely fail.
  ASSERT_EQ(0, ::mkdir(other_db.c_str(), 0770));
  const std::string other = tmp_.file("other.dat");
  write_env(other, other_db, "");
  stations("ST SID=LOCAL01 NETID=l\n");
  ::setenv("ZYNENV", other.c_str(), 1);
  // The child inherits ZYNENV with the other file, while the argument names env_; the argument has
  // to win.
  ASSERT_EQ(0, run(env_.c_str(), "LOCAL01"));
  EXPECT_FALSE(zyn::admtest::read_file(dbdir_ + "/PT.DB").empty());
  EXPECT_TRUE(zyn::admtest::read_file(other_db + "/PT.DB").empty());
  ::setenv("ZYNENV", env_.c_str(), 1);
  // ZYNENV points to env_ again by now, so the rows are counted in the database just created.
  zyn::admtest::in_child([] { EXPECT_EQ(zyn::admtest::count_rows("PT", "NAME", true), RPDIPR_COUNT); });
}

TEST_F(InitDb, AnotherEnvironmentFileOnceTheProcessHasFixedItsOwnIsRefused) {
  const std::string other = tmp_.file("other.dat");
  write_env(other, tmp_.file("otherdb"), "");
  const std::string env = env_;
  ::setenv("ZYNENV", other.c_str(), 1);
  // The process is bound to its environment file inside this child, so the tests that follow are
  // not affected.
  zyn::admtest::in_child([env] {
    char fixed[RPDPRM_ZYNENV_MAX + 1];
    ASSERT_EQ(0, rpdprm("get", "ZYNENV", fixed));  // the process uses its own from now on
    // zynInitDB is called directly here and not through run(), so the standard output is captured
    // on its descriptor.
    zyn::test::CaptureFd out(1);
    EXPECT_EQ(RPDPRM_FIXED, zynInitDB(env.c_str(), "LOCAL01"));
    // Comparing the whole output shows that the refusal comes before the messages of a creation;
    // the check after the child confirms that no catalogue was written.
    EXPECT_EQ(out.text(), "E: rpdprm failed with return code 4.\n");
  });
  EXPECT_TRUE(zyn::admtest::read_file(dbdir_ + "/SYSCATLG.DB").empty());
}

// zynInitDBEx: the station tables left empty (no station file is read), a
// station file of the caller's, and whether the local station was defined.
struct ExCase {
  const char *name;
  int options;
  const char *init_file;    // INIT/rdstat.dat, or null: none
  const char *given_file;   // the caller's file, or null: DSN_STAT_INIT
  // The value expected in the call's output argument: 1 also when the station tables are left
  // empty on request, 0 when definitions were loaded without the local station.
  int lid_defined;
  const char *message;      // a line the run prints
};

class InitDbEx : public InitDb, public ::testing::WithParamInterface<ExCase> {};

TEST_P(InitDbEx, TellsWhetherTheLocalStationIsDefined) {
  const ExCase &c = GetParam();
  if (c.init_file != nullptr) stations(c.init_file);
  const std::string given = tmp_.file("given.dat");
  if (c.given_file != nullptr) zyn::admtest::write_file(given, c.given_file);
  const std::string capture = tmp_.file("ex.txt"), env = env_;
  const int options = c.options;
  const bool use_given = c.given_file != nullptr;
  const pid_t pid = zyn::test::spawn([&] {
    FILE *f = std::freopen(capture.c_str(), "w", stdout);
    if (f == nullptr) return 200;
    // Starting from -1 makes a call that never sets the value visible, as neither 0 nor 1 would be
    // printed.
    int defined = -1;
    const int rc = zynInitDBEx(env.c_str(), "LOCAL01", options, use_given ? given.c_str() : nullptr, &defined);
    // An exit code has room for one number, so the result and the flag travel in the captured
    // output. The exit code itself only tells whether the redirection worked.
    std::printf("rc=%d defined=%d\n", rc, defined);
    std::fflush(stdout);
    return 0;
  });
  ASSERT_EQ(zyn::test::wait_child(pid, 60000), 0);
  const std::vector<std::string> out = lines_of(zyn::admtest::read_file(capture));
  EXPECT_NE(std::find(out.begin(), out.end(), "rc=0 defined=" + std::to_string(c.lid_defined)), out.end())
      << ::testing::PrintToString(out);
  EXPECT_NE(std::find(out.begin(), out.end(), c.message), out.end()) << ::testing::PrintToString(out);
  // Compares two truth values: the "ready" line must be there when the local station is defined
  // and must be missing when it is not.
  EXPECT_EQ(std::find(out.begin(), out.end(), "I: The database is ready.") != out.end(), c.lid_defined == 1)
      << ::testing::PrintToString(out);
}

// The files are chosen so that using the wrong one shows. OTHER alone would give 0, so the 1 in
// the second case means the file was not read, and the 1 in the third that the caller's file was
// used in its place.
INSTANTIATE_TEST_SUITE_P(
    Cases, InitDbEx,
    ::testing::Values(
        ExCase{"EmptyStationTablesWithoutAFile", ZYNINITDB_EMPTY_STATIONS, nullptr, nullptr, 1,
               "I: The station tables are left empty: no station definitions are loaded."},
        ExCase{"EmptyStationTablesLeaveTheFileUnread", ZYNINITDB_EMPTY_STATIONS, "ST SID=OTHER NETID=o\n", nullptr, 1,
               "I: The station tables are left empty: no station definitions are loaded."},
        ExCase{"TheCallersFileInPlaceOfTheInstallations", 0, "ST SID=OTHER NETID=o\n", "ST SID=LOCAL01 NETID=l\n",
               1, "I: ST: SID=\"LOCAL01\", NETID=\"L\", STATNAME=\" \", PHONE=\" \" SIDTYP=\"R\""},
        ExCase{"AFileWithoutTheLocalStation", 0, "ST SID=OTHER NETID=o\n", nullptr, 0,
               "W: The local station LOCAL01 is not defined in the station definitions."}),
    [](const ::testing::TestParamInfo<ExCase> &i) { return std::string(i.param.name); });

}  // namespace
