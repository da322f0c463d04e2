// The database tools as an administrator runs them: zynidb makes a database
// (empty station tables, a station file with or without the local station,
// the saved command counter) and leaves an existing one alone; zynddb dumps
// a database that zynwdb loads into another, which dumps the same; the
// dump file's name; a refused line answered at the question; an empty
// dump; a running monitor; zyndru's script run back through zynbat.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/db/rpdsql.h"
#include "core/tables/btav.h"
#include "core/tables/pt.h"
#include "core/tables/ri.h"
#include "core/tables/station.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/eventually.h"
#include "tests/support/files.h"
#include "tests/support/site.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"

namespace zyn::test {
namespace {

namespace fs = std::filesystem;
using tools::count_of;
using tools::run_tool;
using tools::ToolRun;

// ---- zynidb -------------------------------------------------------------

// An installation without a database: its environment file, the database,
// INIT and SPFILESDIR directories, the shipped catalogues.
class Zynidb : public ::testing::Test {
 protected:
  // Leaves the database directory empty, so that zynidb has one to make. PATH and TRACEDIR point
  // beside it, not into it, so files written there do not show up in db_files.
  void SetUp() override {
    db_ = tmp_.dir("db");
    init_ = tmp_.dir("init");
    spfiles_ = tmp_.dir("spfiles");
    env_ = tmp_.file("zynenv.dat");
    write_file(env_, "DB = '" + db_ + "'\nTEMP = '" + tmp_.dir("temp") + "'\nINIT = '" + init_ + "'\nSYSTEM = '" +
                         std::string(ZYN_SOURCE_DIR) + "/data/msg'\nPATH = '" + tmp_.path() + "'\nTRACEDIR = '" +
                         tmp_.path() + "'\nSPFILESDIR = '" + spfiles_ + "'\nLANGUAGE = 'E'\n");
  }
  // Without an -I option zynidb takes its stations from this file in the INIT directory; a test
  // that does not call this has none there.
  void stations(const std::string& text) const { write_file(init_ + "/rdstat.dat", text); }
  // What the database holds: "LID=<parameter> ST=<station ids> LC=<next number>".
  std::string contents() const {
    const std::string env = env_;
    int code = 0;
    // The lambda answers through stdout and its return value: 1 when the database cannot be
    // opened, which the check on code below reports together with the text.
    const std::string text = output_of(
        [&] {
          ::setenv("ZYNENV", env.c_str(), 1);
          if (rpdsql("OPEN DB", nullptr) != 0) return 1;
          PTelem pt{};
          std::string out = "LID=" + std::string(getPTelemByName("LID", &pt) == 0 ? pt.VAL : "?") + " ST=";
          STelem head{};
          // The first row is head itself, not head.next, so the walk starts at its address. A list
          // call that fails leaves ST= with nothing after it.
          if (getSTelemList(&head) == 0)
            for (const STelem* s = &head; s != nullptr; s = s->next) out += std::string(s->SID) + ",";
          int32_t cn = 0;
          out += " LC=" + std::to_string(rpddcn(&cn) == 0 ? cn : -1);
          std::fputs(out.c_str(), stdout);
          // Flushed by hand, since text still in the stdio buffer is lost when a process ends
          // through _exit.
          std::fflush(stdout);
          return 0;
        },
        &code, 20000);
    EXPECT_EQ(code, 0) << text;
    return text;
  }
  // Every file of the database directory with its size and time.
  std::string db_files() const {
    // An empty directory gives an empty string, which the refusal tests rely on. Size and write
    // time make a rewritten file visible even when its name stays the same.
    std::string out;
    for (const auto& e : fs::directory_iterator(db_))
      out += e.path().filename().string() + " " + std::to_string(e.file_size()) + " " +
             std::to_string(fs::last_write_time(e.path()).time_since_epoch().count()) + "\n";
    return out;
  }

  TempDir tmp_;
  std::string db_, init_, spfiles_, env_;
};

TEST_F(Zynidb, EmptyStationTablesNeedNoStationFile) {
  const ToolRun r = run_tool("zynidb", {"-C", "LOCAL1"}, env_);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("I: The station tables are left empty"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("I: The database is ready."), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("press <ENTER>"), std::string::npos) << r.out;
  // A new database without a saved counter gives 2 as its next number; the tests that write no
  // lc.savf all expect this value.
  EXPECT_EQ(contents(), "LID=LOCAL1 ST= LC=2");
}

TEST_F(Zynidb, AStationFileWithoutTheLocalStationIsReportedAndWaitedOn) {
  stations("ST SID=PARTNER NETID=partner\n");
  // The last argument is the standard input. It is empty here, so the ENTER prompt meets the end
  // of input and the program must still finish with 0.
  const ToolRun r = run_tool("zynidb", {"LOCAL1"}, env_, "");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("W: The local station LOCAL1 is not defined"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("press <ENTER>\n"), std::string::npos) << r.out;
  // The warning takes the place of the ready message, although the exit code is 0 and the PARTNER
  // row has been loaded.
  EXPECT_EQ(r.out.find("The database is ready."), std::string::npos) << r.out;
  EXPECT_EQ(contents(), "LID=LOCAL1 ST=PARTNER, LC=2");
}

TEST_F(Zynidb, TheLocalStationIdLosesTrailingBlanksAndIsUpperCased) {
  stations("ST SID=LOCAL1 NETID=local\nST SID=PARTNER NETID=partner\n");
  // The id has to be trimmed and upper-cased before it is looked up among the stations: local1
  // with two blanks must match SID=LOCAL1, or the warning about a missing local station would come
  // instead of the ready message.
  const ToolRun r = run_tool("zynidb", {"local1  "}, env_);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("I: The database is ready."), std::string::npos) << r.out;
  EXPECT_EQ(contents(), "LID=LOCAL1 ST=LOCAL1,PARTNER, LC=2");
}

TEST_F(Zynidb, TheStationFileOfSlashIAndTheSavedCounterAreTaken) {
  const std::string file = tmp_.file("mine.dat");
  write_file(file, "ST SID=LOCAL1 NETID=local\n");
  // The saved number counts as used, so the database goes on with the one after it: 5000 in the
  // file gives LC=5001 below.
  write_file(spfiles_ + "/lc.savf", "5000");
  // The slash form works like the dash form, with the value attached to the letter. INIT holds no
  // rdstat.dat in this test, so the station can only come from mine.dat.
  const ToolRun r = run_tool("zynidb", {"/I" + file, "LOCAL1"}, env_);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Loading the station definitions of " + file), std::string::npos) << r.out;
  EXPECT_EQ(contents(), "LID=LOCAL1 ST=LOCAL1, LC=5001");
}

// One command line that zynidb must turn down; says is a part of the message expected on its
// standard output.
struct RefusedCase {
  const char* name;
  std::vector<std::string> args;
  const char* says;
};

// Zynidb is already a gtest fixture, so only the parameter interface is added; TestWithParam would
// bring in a second ::testing::Test base.
class ZynidbRefuses : public Zynidb, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ZynidbRefuses, WithNinetyNineAndMakesNothing) {
  const RefusedCase& c = GetParam();
  const ToolRun r = run_tool("zynidb", c.args, env_);
  EXPECT_EQ(r.code, 99) << r.out << r.err;
  EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  // The directory was empty after SetUp, so an empty listing shows that the refused run left no
  // file behind.
  EXPECT_EQ(db_files(), "");
}

// Option values must be attached to their letter: in the last case LOCAL1 follows -I as a separate
// argument and is not taken as its value, so the option counts as incomplete.
const RefusedCase kIdbRefused[] = {
    {"NoStationId", {"-C"}, "E: usage: zynidb"},
    {"TwoStationIds", {"-C", "LOCAL1", "LOCAL2"}, "E: usage: zynidb"},
    {"AnInvalidStationId", {"-C", "BAD ID"}, "E: BAD ID is no valid station id"},
    {"AnUnknownOption", {"-X", "LOCAL1"}, "E: usage: zynidb"},
    {"AStationFileThatIsNotThere", {"-I/no/such/file", "LOCAL1"}, "E: The station definition file or directory"},
    {"AnOptionWithoutItsValue", {"-I", "LOCAL1"}, "E: The option -I needs a value"},
};

INSTANTIATE_TEST_SUITE_P(Arguments, ZynidbRefuses, ::testing::ValuesIn(kIdbRefused), NamedCase());

TEST_F(Zynidb, ASecondRunLeavesTheDatabaseAlone) {
  ASSERT_EQ(run_tool("zynidb", {"-C", "LOCAL1"}, env_).code, 0);
  const std::string before = db_files();
  // The second run names another station, so a database made anew would show LID=OTHER. The line
  // end answers the ENTER prompt.
  const ToolRun r = run_tool("zynidb", {"-C", "OTHER"}, env_, "\n");
  EXPECT_EQ(r.code, 99) << r.out << r.err;
  EXPECT_NE(r.out.find("press <ENTER>"), std::string::npos) << r.out;
  // Compared before contents() opens the database, since opening it could itself touch the files.
  EXPECT_EQ(db_files(), before);
  EXPECT_EQ(contents(), "LID=LOCAL1 ST= LC=2");
}

// ---- zynddb, zynwdb ------------------------------------------------------

// The dump without its header line (the database directory and the time).
std::string body_of(const std::string& dump) {
  // rfind with position 0 is a test for the start of the line, so a row that holds the header text
  // further on is kept.
  std::string out;
  for (const std::string& line : lines_of(dump))
    if (line.rfind("* Dump of ZYN database", 0) != 0) out += line + "\n";
  return out;
}

// Which users exist, as "u1 u2".
std::string user_ids(const Site& site) {
  return site.read([] {
    std::string out;
    // Zeroed because freeBTlist gets it whatever the list call returned. Each id is followed by a
    // blank, the last one too.
    BTelem head{};
    if (getBTelemList(&head) == 0)
      for (const BTelem* b = &head; b != nullptr; b = b->next) out += std::string(b->UID) + " ";
    (void)freeBTlist(&head);
    return out;
  });
}

TEST(Zynwdb, ADumpLoadedIntoAnotherDatabaseDumpsTheSame) {
  // Both sites are made with the same id, so that the id does not set the two dumps apart.
  Site a("ALPHA"), b("ALPHA");
  // The extra user gives the dump something that the second site lacks; without it a load that did
  // nothing could pass the comparison.
  ASSERT_EQ(run_tool(a, "zynbat", {"/C"}, "USER /C UID=DUMPED NAME='in the dump'\n").code, 0);
  const std::string first = a.file("first.dump"), second = b.file("second.dump");
  const ToolRun d1 = run_tool(a, "zynddb", {"-O" + first});
  ASSERT_EQ(d1.code, 0) << d1.out << d1.err;
  EXPECT_NE(d1.out.find("I: Dumping the database in " + a.db_dir()), std::string::npos) << d1.out;
  EXPECT_NE(d1.out.find("I: The dump has been written to " + first), std::string::npos) << d1.out;
  // Looked up in lower case although it was entered as DUMPED: the user table holds the ids in
  // lower case. The check before the load makes sure that the later find is the work of zynwdb.
  EXPECT_EQ(user_ids(b).find("dumped"), std::string::npos);
  const ToolRun w = run_tool(b, "zynwdb", {"-I" + first});
  ASSERT_EQ(w.code, 0) << w.out << w.err;
  EXPECT_NE(w.out.find("I: The database has been loaded"), std::string::npos) << w.out;
  EXPECT_NE(user_ids(b).find("dumped"), std::string::npos);
  ASSERT_EQ(run_tool(b, "zynddb", {"/O" + second}).code, 0);
  // Only the bodies are compared, as the header lines name different directories and times.
  EXPECT_EQ(body_of(read_file(second)), body_of(read_file(first)));
  EXPECT_EQ(read_file(first).rfind("* Dump of ZYN database " + a.db_dir() + ": at ", 0), 0u) << read_file(first);
}

TEST(Zynddb, SlashOReplacesTheFileAndWithoutItANewNameIsTaken) {
  Site a("ALPHA");
  const std::string named = a.file("named.dump");
  write_file(named, "an old file\n");
  ASSERT_EQ(run_tool(a, "zynddb", {"-O" + named}).code, 0);
  EXPECT_EQ(read_file(named).find("an old file"), std::string::npos);
  EXPECT_EQ(read_file(named).rfind("* Dump of ZYN database", 0), 0u);
  // The installation's dump name exists: the dump takes a new one.
  const std::string standard = a.file("arc") + "/rldbdump.log";
  // Occupies the default name before a run without -O, which must step aside to another name,
  // while a file named with -O is overwritten as above.
  write_file(standard, "the previous dump\n");
  const ToolRun r = run_tool(a, "zynddb", {});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(read_file(standard), "the previous dump\n");
  const std::string marker = "I: The dump has been written to ";
  const size_t at = r.out.find(marker);
  ASSERT_NE(at, std::string::npos) << r.out;
  // Cuts the file name out of the message: it starts behind the marker and ends one character
  // before the line end, which drops the character that closes the sentence. With the marker of 32
  // characters at 0 and the line end at 50, the length is 50 - 0 - 32 - 1 = 17.
  const std::string written = r.out.substr(at + marker.size(), r.out.find('\n', at) - at - marker.size() - 1);
  EXPECT_NE(written, standard);
  EXPECT_EQ(read_file(written).rfind("* Dump of ZYN database", 0), 0u) << written;
}

struct LoadCase {
  const char* name;
  const char* answers;     // standard input at the questions
  int questions;           // how often CONTINUE is asked
  const char* final_text;  // the last message
};

class ZynwdbRefusedLine : public ::testing::TestWithParam<LoadCase> {};

TEST_P(ZynwdbRefusedLine, IsAskedAboutAndNothingIsLoaded) {
  const LoadCase& c = GetParam();
  Site a("ALPHA"), b("ALPHA");
  ASSERT_EQ(run_tool(a, "zynbat", {"/C"}, "USER /C UID=DUMPED\n").code, 0);
  const std::string dump = a.file("a.dump");
  ASSERT_EQ(run_tool(a, "zynddb", {"-O" + dump}).code, 0);
  // Two bad lines after the first rows.
  std::vector<std::string> lines = lines_of(read_file(dump));
  // Both insert positions below must lie inside the dump, with rows left behind them.
  ASSERT_GT(lines.size(), 6u);
  // This becomes the fifth line. The next insert counts it already, so index 6 is the seventh line
  // and one good row stands between the two bad ones.
  lines.insert(lines.begin() + 4, "NOSUCHTABLE A='1'");
  lines.insert(lines.begin() + 6, "ALSONOTABLE B='2'");
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  write_file(dump, text);
  const ToolRun r = run_tool(b, "zynwdb", {"-I" + dump}, c.answers);
  EXPECT_EQ(r.code, 99) << r.out << r.err;
  // A bad line asks once, and again after an answer that is neither yes or no, so the count tells
  // how far the check went.
  EXPECT_EQ(count_of(r.out, "W: Go on checking the rest of the dump file?"), c.questions) << r.out;
  EXPECT_NE(r.out.find(c.final_text), std::string::npos) << r.out;
  // Holds for the yes answers too: they only let the check go on, and one refused line keeps the
  // whole file out of the database.
  EXPECT_EQ(user_ids(b).find("dumped"), std::string::npos) << "nothing of the file is loaded";
}

// Two questions arise in two ways: "maybe" repeats the question for the first bad line, while
// "yes" goes on to the second bad line and its own question. The last text stops at the colon, so
// what follows it is not checked.
const LoadCase kLoads[] = {
    {"AnsweredNo", "n\n", 1, "E: Loading the database failed: 4 lines read, 1 failed."},
    {"EndOfInputIsNo", "", 1, "E: Loading the database failed: 4 lines read, 1 failed."},
    {"AnOtherAnswerAsksAgain", "maybe\nNO\n", 2, "E: Loading the database failed: 4 lines read, 1 failed."},
    {"AnsweredYesChecksTheRest", "yes\ny\n", 2, "E: The database has not been loaded: "},
};

INSTANTIATE_TEST_SUITE_P(Answers, ZynwdbRefusedLine, ::testing::ValuesIn(kLoads), NamedCase());

TEST(Zynwdb, AnEmptyDumpFails) {
  Site b("ALPHA");
  const std::string dump = b.file("empty.dump");
  // No lines at all counts as a failure, not as a load of nothing, even though the message reports
  // 0 failed.
  write_file(dump, "");
  const ToolRun r = run_tool(b, "zynwdb", {"-I" + dump});
  EXPECT_EQ(r.code, 99) << r.out << r.err;
  EXPECT_NE(r.out.find("E: Loading the database failed: 0 lines read, 0 failed."), std::string::npos) << r.out;
}

TEST(Zynwdb, TheInputFileIsRequiredAndMustExist) {
  Site b("ALPHA");
  ToolRun r = run_tool(b, "zynwdb", {});
  EXPECT_EQ(r.code, 99);
  EXPECT_NE(r.out.find("E: The dump file to load is missing"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("E: usage: zynwdb -I<file>"), std::string::npos) << r.out;
  // The option is now there but names no file, so the message must name the path instead of
  // showing the usage.
  r = run_tool(b, "zynwdb", {"-I" + b.file("none.dump")});
  EXPECT_EQ(r.code, 99);
  EXPECT_NE(r.out.find("E: The dump file " + b.file("none.dump") + " cannot be opened"), std::string::npos) << r.out;
}

TEST(Zynwdb, IsRefusedWhileTheMonitorRuns) {
  Site b("ALPHA");
  const std::string dump = b.file("b.dump");
  // Made before the monitor starts, so that the load has a valid file and only the running monitor
  // can be the reason for the refusal.
  ASSERT_EQ(run_tool(b, "zynddb", {"-O" + dump}).code, 0);
  b.set_parm("SLEEP", "2");
  const pid_t mon = b.start("zynmon", {"console"});
  // The monitor needs time to come up, so the load is repeated until it is refused. A round that
  // comes too early just loads the site's own dump back into it.
  ASSERT_TRUE(eventually([&] { return run_tool(b, "zynwdb", {"-I" + dump}).code == 99; }, 20000)) << b.output(mon);
  // Run once more because the loop above keeps only the exit code, and 99 also stands for other
  // failures; the text tells which one it is.
  const ToolRun r = run_tool(b, "zynwdb", {"-I" + dump});
  EXPECT_NE(r.out.find("E: The monitor of " + b.db_dir() + " is running"), std::string::npos) << r.out;
  // The monitor must end by itself on SIGTERM, with code 0 and within 30 seconds.
  ASSERT_EQ(::kill(mon, SIGTERM), 0);
  EXPECT_EQ(Site::wait(mon, 30000), 0);
}

// ---- zyndru --------------------------------------------------------------

TEST(Zyndru, TheScriptRunsBackThroughZynbat) {
  Site a("ALPHA"), b("ALPHA");
  ASSERT_EQ(run_tool(a, "zynbat", {"/C"}, "USER /C UID=SCRIPTED NAME='from the script' LANGUAGE=E\n").code, 0);
  const ToolRun d = run_tool(a, "zyndru", {});
  ASSERT_EQ(d.code, 0) << d.out << d.err;
  EXPECT_NE(d.out.find("I: Writing the receive entries, job starts and users of the database in " + a.db_dir()),
            std::string::npos)
      << d.out;
  const std::string marker = "I: The receive entries, job starts and users have been written to ";
  const size_t at = d.out.find(marker);
  ASSERT_NE(at, std::string::npos) << d.out;
  // The same cut as for the dump name above: from behind the marker to one character before the
  // line end.
  const std::string script = d.out.substr(at + marker.size(), d.out.find('\n', at) - at - marker.size() - 1);
  // No option named a file, so the script goes to the site's arc directory.
  EXPECT_EQ(fs::path(script).parent_path().string(), a.file("arc")) << script;
  EXPECT_EQ(read_file(script).find("PASSWORD"), std::string::npos) << read_file(script);
  const ToolRun run = run_tool(b, "zynbat", {"/C", "/I" + script});
  EXPECT_NE(run.out.find(">>> USER"), std::string::npos) << run.out;
  // The user was entered only at the first site, so finding it here means that the script carried
  // it over.
  EXPECT_NE(user_ids(b).find("scripted"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace zyn::test
