// Tests of the command-script dump (zynDumpRU) and the single-table dumps:
// the command lines of entries in force, the selections, the head lines,
// appending, file modes, and that no password reaches these files.
#include "core/admin/dumpru.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/core/admin/dump_fixture.h"

namespace {

using zyn::dumptest::has;

// Tests compare this line whole, so its spacing counts: two blanks stand before ACCOUNT, CODETRANS
// and FLAGCOMP, and one blank ends the line.
const char kRE[] =
    "RESENTR/CREATE LUID=\"usr1\" DSN=\"V*\" UID=\"*\" SID=\"PARTNER\" DSNNEW=\"/data/in\" REPLACE=\"Y\" DISP=\"K\" "
    "TSTAMP=\"Y\" JOB=\"\"  ACCOUNT=\"acct\" COMMENT=\"re comment\" VFTYP=\"T\"  CODETRANS=\"N\" CODETABLE=\"\"  "
    "FLAGCOMP=\"N\" FLAGCRYP=\"Y\" ";
// The stored comment is c "q". A quote inside a value is doubled, so the second one and the
// closing quote make three in a row. This line ends with a blank too.
const char kJS[] =
    "SENDJOB/CREATE VDSN=\"V*\" SIDSENDER=\"PARTNER\" SID=\"LOCAL01\" ATTEMPTS=\"0\" JOB=\"/bin/job.sh\" "
    "COMMENT=\"c \"\"q\"\"\" ";
// Unlike the two lines above, this one ends without a blank. It has no field for a password.
const char kBT[] =
    "USER/CREATE UID=\"usr1\" NAME=\"User One\" PRIV=\"U\" LANGUAGE=\"E\" USERSID=\"PARTNER\" PROFSESS=\"N\"";

class DumpRu : public zyn::dumptest::DumpTest {
 protected:
  // Each test starts from the fixture's rows plus one more receive entry, so the dumps have
  // something to leave out.
  void SetUp() override {
    DumpTest::SetUp();
    init(env_);
    check(env_, [] {
      zyn::dumptest::fill();
      // A second receive entry whose command is no longer in force.
      REelem re{};
      // The tests tell the two receive entries apart by this number: the script dump must not show
      // entry 30, while the dump of the whole table must show it as RE CN="30".
      re.CN = 30;
      zyn::dumptest::set(re.UIDLOCAL, "other"), zyn::dumptest::set(re.VDSN, "X"), zyn::dumptest::set(re.UIDSENDER, "*");
      zyn::dumptest::set(re.SIDSENDER, "*"), zyn::dumptest::set(re.REPLACE, "N"), zyn::dumptest::set(re.DISP, "K");
      zyn::dumptest::set(re.UIDCREATOR, "other"), zyn::dumptest::set(re.ACCTRECVR, "a");
      ASSERT_EQ(0, insREelem(&re));
    });
  }
  // Runs the script dump through the fixture and hands back its return code, negative ones
  // included. The printed messages go to out when the caller passes one; they are separate from
  // the lines in the file.
  int ru(const std::string &file, int selection, std::vector<std::string> *out = nullptr) {
    return run(env_, [file, selection] { return zynDumpRU(nullptr, file.c_str(), selection); }, out);
  }
};

TEST_F(DumpRu, WritesTheCommandsOfEntriesInForceWithoutPasswords) {
  const std::string file = tmp_.file("ru.cmd");
  std::vector<std::string> out;
  ASSERT_EQ(0, ru(file, ZYNDUMPRU_RE | ZYNDUMPRU_BT | ZYNDUMPRU_JS, &out));
  EXPECT_TRUE(has(out, "I: The receive entries, job starts and users have been written to " + file + "."))
      << ::testing::PrintToString(out);
  const std::vector<std::string> lines = zyn::admtest::lines_of(zyn::admtest::read_file(file));
  // Indexes 0 to 5 are read below: two head lines, an empty line, then one receive entry, one job
  // start and the first user.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "* Dump of ZYN resident receive entries and users");
  // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
  // time that follows changes with each run; of the rest, only the closing blank is checked.
  EXPECT_EQ(lines[1].rfind("* from db " + dbdir_ + ": at ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[1].back(), ' ');
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], kRE);  // the entry of command 30 is not in force
  EXPECT_EQ(lines[4], kJS);
  // The order of the users is left open: the first user line may be root's or usr1's. The next
  // check then asks for usr1's full line wherever it stands.
  EXPECT_EQ(lines[5].rfind("USER/CREATE UID=\"root\"", 0) == 0 || lines[5] == kBT, true) << lines[5];
  EXPECT_TRUE(has(lines, kBT));
  // The search covers the whole file, first for a password's value and then for the name of a
  // password field, so even an empty password field would fail.
  EXPECT_EQ(zyn::admtest::read_file(file).find("secret"), std::string::npos);
  EXPECT_EQ(zyn::admtest::read_file(file).find("PASSWORD"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(0, ::stat(file.c_str(), &st));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DumpRu, SelectionsChooseTheGroups) {
  struct Case {
    int selection;
    bool re, js, bt, stations;
  };
  // Selection 0 stands for the receive entries alone, and any of the other values here turns them
  // off. The values work as bits: 12 is 4 + 8, so it gives the job starts of 4 and adds the
  // stations.
  for (const Case c : {Case{0, true, false, false, false}, Case{4, false, true, false, false},
                       Case{12, false, true, false, true}, Case{2, false, false, true, false}}) {
    // A dump appends to a file that exists, so each selection needs a name of its own, such as
    // sel12.cmd; otherwise lines of an earlier case would be found again.
    const std::string file = tmp_.file("sel" + std::to_string(c.selection) + ".cmd");
    ASSERT_EQ(0, ru(file, c.selection)) << c.selection;
    const std::vector<std::string> lines = zyn::admtest::lines_of(zyn::admtest::read_file(file));
    EXPECT_EQ(has(lines, kRE), c.re) << c.selection;
    EXPECT_EQ(has(lines, kJS), c.js) << c.selection;
    EXPECT_EQ(has(lines, kBT), c.bt) << c.selection;
    bool op = false;
    // Only the start of the station line is compared, so has() with its full lines does not fit.
    // SENDBLOCKS must follow ODETTEID directly; a password field between them would break the
    // match.
    for (const std::string &l : lines) op |= l.rfind("OP SID=\"PARTNER\" ODETTEID=\"O0013PARTNER\"  SENDBLOCKS", 0) == 0;
    EXPECT_EQ(op, c.stations) << c.selection;  // station lines without the partner passwords
  }
}

TEST_F(DumpRu, ASecondRunAppendsAndAMissingDirectoryFails) {
  const std::string file = tmp_.file("twice.cmd");
  ASSERT_EQ(0, ru(file, ZYNDUMPRU_JS));
  ASSERT_EQ(0, ru(file, ZYNDUMPRU_JS));
  int heads = 0, js = 0;
  for (const std::string &l : zyn::admtest::lines_of(zyn::admtest::read_file(file))) {
    // A comparison adds 1 when true. Two runs on one file must give two heads and two job lines;
    // if the second run truncated the file, both counts would be 1.
    heads += l == "* Dump of ZYN resident receive entries and users";
    js += l == kJS;
  }
  EXPECT_EQ(heads, 2);
  EXPECT_EQ(js, 2);
  // The two failures have different codes: 99 when the file cannot be opened, -5 when the name
  // itself is refused because of its tab.
  EXPECT_EQ(99, ru(tmp_.file("nodir/x.cmd"), 1));
  EXPECT_EQ(-5, ru("bad\tname", 1));
  std::vector<std::string> out;
  // With its table emptied first, the user dump must still return 0 and report the empty table as
  // information, not as an error.
  check(env_, [] { ASSERT_EQ(0, zyn::sql::exec("DELETE FROM BT")); });
  ASSERT_EQ(0, ru(tmp_.file("nobt.cmd"), ZYNDUMPRU_BT, &out));
  EXPECT_TRUE(has(out, "I: Table BT is empty.")) << ::testing::PrintToString(out);
}

TEST_F(DumpRu, SingleTableDumpsWriteTheirTablesWithoutPasswords) {
  struct Case {
    int (*fn)(const char *);
    const char *head;
    const char *line;  // the start of one expected line
  };
  // The expected starts also guard the column order. In the LU line PROFILE follows USERID
  // directly, so a password column between them would fail the test. The RE case looks for entry
  // 30, which the script dump leaves out.
  for (const Case c : {Case{zynDumpStations, "* Dump of StationEntries at: ", "LU SID=\"PARTNER\" LUNAME=\"LU1\" "
                                                                            "TPNAME=\"TP\" USERID=\"uid\" PROFILE="},
                       Case{zynDumpParameter, "* Dump of Parameter at: ", "PT NAME=\"LID\""},
                       Case{zynDumpUser, "* Dump of User at: ", "BT UID=\"usr1\" NAMEUSR=\"User One\" PRIVUSR=\"U\" "
                                                                "PROFSESS=\"N\" LANGUAGE=\"E\"  USERSID"},
                       Case{zynDumpResidentReceiveEntries, "* Dump of ResidentReceiveEntries at: ", "RE CN=\"30\""},
                       Case{zynDumpJobstartEntries, "* Dump of JobStartEntries at: ", "JS CN=\"17\""}}) {
    // The cases share one file name. As dumps append, the file of the case before has to go first,
    // or the head expected at position 0 would be the earlier table's.
    const std::string file = tmp_.file("single.dmp");
    ::unlink(file.c_str());
    ASSERT_EQ(0, run(env_, [&] { return c.fn(file.c_str()); })) << c.head;
    const std::string text = zyn::admtest::read_file(file);
    EXPECT_EQ(text.rfind(c.head, 0), 0u) << text.substr(0, 80);
    // The newline in front ties the match to the start of a line, so the text cannot be found in
    // the middle of another one.
    EXPECT_NE(text.find(std::string("\n") + c.line), std::string::npos) << c.line << "\n" << text.substr(0, 400);
    for (const char *secret : {"secret", "pwfrom", "pwto", "lupw", "NETPSW"})
      EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    struct stat st {};
    ASSERT_EQ(0, ::stat(file.c_str(), &st));
    // The mask 07777 takes in the set-id and sticky bits as well, so these must be clear too.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << c.head;
  }
  EXPECT_EQ(99, run(env_, [&] { return zynDumpUser(tmp_.file("nodir/u.dmp").c_str()); }));
}

// An existing file that others may read keeps its lines and the new ones,
// and is left readable by its owner only.
TEST_F(DumpRu, AppendingToAWiderFileNarrowsItsMode) {
  struct Case {
    const char *name;
    // Null stands for the script dump, whose extra selection argument does not fit this signature;
    // the loop calls ru() for it.
    int (*fn)(const char *);
  };
  const Case cases[] = {{"stations", zynDumpStations},
                        {"parameter", zynDumpParameter},
                        {"user", zynDumpUser},
                        {"receive", zynDumpResidentReceiveEntries},
                        {"jobstart", zynDumpJobstartEntries},
                        {"ru", nullptr}};
  for (const Case &c : cases) {
    // The modes cover reading by all, writing by all, reading by the group, and a file that is
    // already narrow and must stay so. Six dumps with four modes make 24 runs.
    for (const mode_t mode : {mode_t{0644}, mode_t{0666}, mode_t{0640}, mode_t{0600}}) {
      const std::string file = tmp_.file(std::string("wide-") + c.name + ".dmp");
      ::unlink(file.c_str());
      zyn::admtest::write_file(file, "* kept line\n");
      // The mode is set explicitly because the one a new file gets depends on the umask.
      ASSERT_EQ(0, ::chmod(file.c_str(), mode));
      if (c.fn != nullptr)
        ASSERT_EQ(0, run(env_, [&] { return c.fn(file.c_str()); })) << c.name;
      else
        ASSERT_EQ(0, ru(file, ZYNDUMPRU_JS));
      struct stat st {};
      ASSERT_EQ(0, ::stat(file.c_str(), &st));
      EXPECT_EQ(st.st_mode & 07777, 0600u) << c.name << " " << std::oct << mode;
      const std::vector<std::string> lines = zyn::admtest::lines_of(zyn::admtest::read_file(file));
      ASSERT_GE(lines.size(), 2u) << c.name;
      // Narrowing the mode must not replace the content: the old line stays first and the dump's
      // head comes right after it.
      EXPECT_EQ(lines[0], "* kept line") << c.name;
      EXPECT_EQ(lines[1].rfind("* Dump of ", 0), 0u) << c.name << ": " << lines[1];
    }
  }
}

}  // namespace
