// zyndia as an operator starts it on a test installation: the options and
// their errors before the database is opened, the state table that fails
// to load, the trace of -P in the working directory, the shipped table,
// and the exit code that END gives.
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/lpstr.h"
#include "core/tables/et.h"
#include "core/tables/se.h"
#include "tests/console/console_site.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/site.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"
#include "tests/tools/tool_run.h"

namespace zyn::test {
namespace {

using Outcome = tools::ToolRun;

// Runs zyndia with args in the directory cwd, ZYNENV env (unset when
// empty), standard input empty.
Outcome zyndia(const std::vector<std::string>& args, const std::string& env, const std::string& cwd) {
  return tools::run_path(Site::program("zyndia"), args, env, "", cwd);
}

// A test installation whose SYSTEM directory holds the shipped catalogues
// and a state table of the test's own.
class Zyndia : public ::testing::Test {
 protected:
  void SetUp() override {
    system_ = site_.dir() + "/system";
    ASSERT_EQ(::mkdir(system_.c_str(), 0770), 0);
    const std::string msg = std::string(ZYN_SOURCE_DIR) + "/data/msg";
    DIR* d = ::opendir(msg.c_str());
    ASSERT_NE(d, nullptr);
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".msg") == 0) {
        ASSERT_EQ(::symlink((msg + "/" + name).c_str(), (system_ + "/" + name).c_str()), 0);
      }
    }
    ::closedir(d);
    std::string text = read_file(site_.env_file());
    const size_t at = text.find("\nSYSTEM = '");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, text.find('\n', at + 1) - at, "\nSYSTEM = '" + system_ + "'");
    write_file(site_.env_file(), text);
  }
  void table(const std::string& text) const { write_file(system_ + "/rdbtab.dat", text); }
  Outcome run(const std::vector<std::string>& args) const { return zyndia(args, site_.env_file(), site_.dir()); }

  Site site_{"ALPHA"};
  std::string system_;
};

struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  const char* says;  // on standard error
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class ZyndiaOption : public ::testing::TestWithParam<OptionCase> {};

// An environment file with the catalogues and no database: a bad option
// is named before the database would be looked for.
std::string catalogue_only(const TempDir& dir) {
  const std::string env = dir.file("zynenv.dat");
  write_file(env, "SYSTEM = '" + std::string(ZYN_SOURCE_DIR) + "/data/msg'\nLANGUAGE = 'E'\n");
  return env;
}

TEST_P(ZyndiaOption, EndsWith99BeforeTheDatabaseIsOpened) {
  TempDir cwd;
  const Outcome r = zyndia(GetParam().args, catalogue_only(cwd), cwd.path());
  EXPECT_EQ(r.code, 99) << r.out << r.err;
  EXPECT_EQ(r.err, GetParam().says);
  EXPECT_EQ(r.out, "");
}

const OptionCase kOptions[] = {
    {"a word without a dash", {"x"}, "E: x is no option of this program; -h lists its options.\n"},
    {"an unknown letter", {"-Z"}, "E: -Z is no option of this program; -h lists its options.\n"},
    {"a lone dash", {"-"}, "E: - is no option of this program; -h lists its options.\n"},
    {"a replay file without a name", {"-i"}, "E: The option I needs a value right behind its letter.\n"},
    {"a recording without a name", {"/O"}, "E: The option O needs a value right behind its letter.\n"},
    {"a language without a letter", {"-L"}, "E: The option L needs a value right behind its letter.\n"},
    {"a missing replay file", {"-P", "-I/nonexistent/keys.txt"},
     "E: The file /nonexistent/keys.txt cannot be opened; no command was run.\n"},
    {"the first bad option counts", {"-Q", "-I/nonexistent/keys.txt"},
     "E: -Q is no option of this program; -h lists its options.\n"},
};
INSTANTIATE_TEST_SUITE_P(Options, ZyndiaOption, ::testing::ValuesIn(kOptions), NamedCase());

TEST(ZyndiaStart, GoodOptionsWithoutADatabaseEndWith57) {
  TempDir cwd;
  const Outcome r = zyndia({"-P", "-LE"}, catalogue_only(cwd), cwd.path());
  EXPECT_EQ(r.code, 57) << r.out << r.err;
  EXPECT_NE(r.err.find("zyndia: "), std::string::npos) << r.err;
}

TEST_F(Zyndia, ATableThatFailsToLoadEndsWithEndsResult) {
  table("INIT 0 0 - PUSH(INI) INI_OPEN\nINI_OPEN 0 0 XYZ LPBMDI INI_KEY\n");
  const Outcome r = run({"-LE"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "S: key XYZ not found \nS: Init der Tabelle schlug fehl \n");
  EXPECT_NE(r.err.find(": Command executed: END"), std::string::npos) << r.err;
}

TEST_F(Zyndia, TheTraceGoesToRlbLogOfTheWorkingDirectory) {
  table("INIT 0 0 ESC NOPE STOP\n");
  const Outcome r = run({"/p", "-Pxyz"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "S: error in cmd !! command >NOPE< in index 0 not found\n");
  EXPECT_EQ(read_file(site_.dir() + "/rlb.log"), "state = INIT                ; flags = 0, 0, 317\n");
}

TEST_F(Zyndia, WithoutTraceNoRlbLogIsWritten) {
  table("INIT 0 0 - NOPE STOP\n");
  const Outcome r = run({});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(::access((site_.dir() + "/rlb.log").c_str(), F_OK), 0);
}

// The scripts are opened as the options are read: the recording exists
// even when no key was asked for; a replay that exists is taken.
TEST_F(Zyndia, ScriptFilesAreOpenedAtOnce) {
  table("INIT 0 0 - NOPE STOP\n");
  const std::string rec = site_.dir() + "/keys.rec", keys = site_.dir() + "/keys.txt";
  write_file(keys, "13\n");
  const Outcome r = run({"-i" + keys, "-O" + rec});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(::access(rec.c_str(), F_OK), 0);
  EXPECT_EQ(read_file(keys), "13\n");
}

// The shipped table loads and its actions are bound; without the masks in
// SYSTEM the first PUSH fails, and the fatal rows end the dialog in their
// order (free the send request, then RESET to STOP) before END.
TEST_F(Zyndia, TheShippedTableLoads) {
  write_file(system_ + "/rdbtab.dat", read_file(std::string(ZYN_SOURCE_DIR) + "/data/console/rdbtab.dat"));
  const Outcome r = run({"-P"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("S: error in"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find(": Command executed: END"), std::string::npos) << r.err;
  const std::string trace = read_file(site_.dir() + "/rlb.log");
  const size_t push = trace.find("cmd = PUSH           (INI)");
  const size_t free = trace.find("cmd = RPBQFR         (SND)");
  const size_t reset = trace.find("state = FATAL               ; cmd = RESET");
  EXPECT_NE(push, std::string::npos) << trace;
  EXPECT_NE(free, std::string::npos) << trace;
  EXPECT_NE(reset, std::string::npos) << trace;
  EXPECT_TRUE(push < free && free < reset) << trace;
}

TEST_F(Zyndia, AMissingTableIsNamedAndEndStillRuns) {
  const Outcome r = run({});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "S: file " + system_ + "/rdbtab.dat not found \nS: Init der Tabelle schlug fehl \n");
  EXPECT_NE(r.err.find(": Command executed: END"), std::string::npos) << r.err;
}

// The same starts in a terminal of 80 x 25, as an operator sees them.
TEST_F(Zyndia, InATerminalTheStartsSayWhatHappened) {
  if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  const std::string start = "cd " + Tmux::quote(site_.dir()) + " && ZYNENV=" + Tmux::quote(site_.env_file()) + " " +
                            Tmux::quote(Site::program("zyndia"));
  {
    Tmux t;
    ASSERT_TRUE(t.start(start + " -I" + Tmux::quote(site_.dir() + "/keys.txt")));
    EXPECT_TRUE(t.wait_for("E: The file " + site_.dir() + "/keys.txt cannot be opened")) << t.screen();
    EXPECT_EQ(t.exit_code(), 99) << t.screen();
  }
  {
    Tmux t;
    ASSERT_TRUE(t.start(start + " x"));
    EXPECT_TRUE(t.wait_for("E: x is no option of this program")) << t.screen();
    EXPECT_EQ(t.exit_code(), 99) << t.screen();
  }
  {
    table("INIT 0 0 - PUSH(INI) INI_OPEN\nINI_OPEN 0 0 XYZ LPBMDI INI_KEY\n");
    Tmux t;
    ASSERT_TRUE(t.start(start + " -LE"));
    EXPECT_TRUE(t.wait_for("I: Command executed: END")) << t.screen();
    EXPECT_EQ(t.exit_code(), 0) << t.screen();
    const std::string screen = t.screen();
    EXPECT_NE(screen.find("S: key XYZ not found\nS: Init der Tabelle schlug fehl\n"), std::string::npos) << screen;
  }
  {
    table("INIT 0 0 - NOPE STOP\n");
    Tmux t;
    ASSERT_TRUE(t.start(start + " -P"));
    EXPECT_TRUE(t.wait_for("Command executed: END")) << t.screen();
    EXPECT_EQ(t.exit_code(), 0) << t.screen();
    EXPECT_EQ(read_file(site_.dir() + "/rlb.log"), "state = INIT                ; flags = 0, 0, 317\n");
  }
}

// The dialog with the shipped table and the masks of the build, in a
// terminal of 80 x 25 as an operator uses it.
class ZyndiaDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    const std::string system = use_console_data(site_);
    write_file(system + "/rdbtab.dat", read_file(std::string(ZYN_SOURCE_DIR) + "/data/console/rdbtab.dat"));
    // The shell that waits for the dialog traps Ctrl-C, so that it lives on
    // to keep the exit code (the dialog gets the default and its handler).
    ASSERT_TRUE(t_.start("trap true INT; cd " + Tmux::quote(site_.dir()) + " && ZYNENV=" +
                         Tmux::quote(site_.env_file()) + " " + Tmux::quote(Site::program("zyndia")) + " -LE"));
    ASSERT_TRUE(t_.wait_for("Zyntra5.07.16")) << t_.screen();  // the version banner of the first mask
  }
  bool ends_with_end() {
    return t_.wait_for("I: Command executed: END") && t_.exit_code() == 0;
  }
  Site site_{"ALPHA"};
  Tmux t_;
};

TEST_F(ZyndiaDialog, TheMenuLeadsToSndWithHelpAndF3GoesBackToTheEnd) {
  t_.type("1");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Station (SID)")) << t_.screen();
  t_.keys("F1");
  ASSERT_TRUE(t_.wait_for("the station the file is sent to")) << t_.screen();
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_until([](const std::string& s) { return s.find("Send a file") != std::string::npos &&
                                                              s.find("the station the file") == std::string::npos; }))
      << t_.screen();
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("1  Send a file")) << t_.screen();
  t_.keys("F3");
  EXPECT_TRUE(ends_with_end()) << t_.screen();
}

TEST_F(ZyndiaDialog, AKeyTheMenuDoesNotTakeShowsItsMessageOnce) {
  t_.type("9");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("This key does nothing here")) << t_.screen();
  EXPECT_EQ(t_.screen().find("Zyntra5.07.16"), std::string::npos) << t_.screen();  // the banner was shown once
  t_.keys("F3");
  EXPECT_TRUE(ends_with_end()) << t_.screen();
}

TEST_F(ZyndiaDialog, CtrlCEndsThroughTheFatalRows) {
  t_.type("1");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Station (SID)")) << t_.screen();
  t_.keys("C-c");
  ASSERT_TRUE(t_.wait_for("Interrupted: no further command is run.")) << t_.screen();
  EXPECT_TRUE(ends_with_end()) << t_.screen();
  const std::string screen = t_.screen();
  EXPECT_LT(screen.find("Interrupted"), screen.find("Command executed: END")) << screen;
}

TEST_F(ZyndiaDialog, ASendRequestCollectsItsReceiversOnce) {
  const std::string file = site_.dir() + "/out.txt";
  write_file(file, "data\n");
  t_.type("1");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Station (SID)")) << t_.screen();
  t_.type("P1");
  t_.keys("Tab Tab");
  t_.type(file);
  t_.keys("Tab Tab Tab Tab Tab Tab Tab Tab");
  t_.type("Y");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("additional parameters")) << t_.screen();
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("further receivers")) << t_.screen();
  t_.type("P2");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Receiver P2  was added to the send request.")) << t_.screen();
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Station P2 is a receiver of this send request already")) << t_.screen();
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("additional parameters")) << t_.screen();
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("More receivers")) << t_.screen();
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("1  Send a file")) << t_.screen();
  t_.keys("F3");
  EXPECT_TRUE(ends_with_end()) << t_.screen();
}

// SND with N runs the SEND command of the request at once through the
// command builder: a station without a route is refused by the command,
// the reply shows in SND again through the table's error row, nothing is
// stored and the dialog goes on to its end.
TEST_F(ZyndiaDialog, NInSndRunsTheSendCommandAndShowsItsRefusal) {
  Site p1("P1");
  Site::pair(site_, p1);
  const std::string file = site_.dir() + "/out.txt";
  write_file(file, "data\n");
  t_.type("1");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Station (SID)")) << t_.screen();
  t_.type("P1");
  t_.keys("Tab Tab");
  t_.type(file);
  t_.keys("Tab Tab Tab Tab Tab");
  t_.type("LAB1");
  t_.keys("Tab Tab Tab");
  t_.type("N");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Command SEND: invalid User Level Security P1.")) << t_.screen();
  const std::string rows = site_.read([] {
    std::string out;
    SEelem se{};
    if (getSEelemList(&se) == 0)
      for (const SEelem* e = &se; e != nullptr; e = e->next) out += std::string("SE ") + e->SEUSRLABEL + ";";
    for (SEelem* e = se.next; e != nullptr;) {
      SEelem* next = e->next;
      free(e);
      e = next;
    }
    ETelem et{};
    if (getETelemList(&et) == 0)
      for (const ETelem* e = &et; e != nullptr; e = e->next) out += std::string("ET ") + e->SIDDEST + ";";
    (void)freeETlist(&et);
    return out;
  });
  EXPECT_EQ(rows, "") << t_.screen();
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("1  Send a file")) << t_.screen();
  t_.keys("F3");
  EXPECT_TRUE(ends_with_end()) << t_.screen();
}

// The masks of a send request open with their defaults: SND with keep,
// the operator as account and no serial, time stamp or further receivers;
// SNDAP with the unstructured format, ASCII codes and neither encryption
// nor compression; SNDL with the request's file above the receiver.
TEST_F(ZyndiaDialog, TheSendMasksOpenWithTheirDefaults) {
  char* user = nullptr;
  (void)lp_user_or_nt(&user, nullptr);
  const std::string file = site_.dir() + "/out.txt";
  write_file(file, "data\n");
  t_.type("1");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Disposition (DISP)  : K")) << t_.screen();
  const std::string snd = t_.screen();
  EXPECT_NE(snd.find(std::string("Account . . . . . . : ") + user), std::string::npos) << snd;
  EXPECT_NE(snd.find("Serial (SERIAL) . . : N"), std::string::npos) << snd;
  EXPECT_NE(snd.find("Time stamp (TSTAMP) : N"), std::string::npos) << snd;
  EXPECT_NE(snd.find("More receivers (Y/N): N"), std::string::npos) << snd;
  t_.type("P1");
  t_.keys("Tab Tab");
  t_.type(file);
  t_.keys("Tab Tab Tab Tab Tab Tab Tab Tab");
  t_.type("Y");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Format (FORMAT)  . . : U")) << t_.screen();
  const std::string sndap = t_.screen();
  for (const char* line : {"Code in (CODEIN) . . : A", "Code out (CODEOUT) . : A", "Encryption . . . . . : N",
                           "Compression  . . . . : N"})
    EXPECT_NE(sndap.find(line), std::string::npos) << line << "\n" << sndap;
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("further receivers")) << t_.screen();
  ASSERT_TRUE(t_.wait_for("File . . . . . . . . : " + file)) << t_.screen();
  EXPECT_NE(t_.screen().find("Time stamp (TSTAMP) . : N"), std::string::npos) << t_.screen();
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("additional parameters")) << t_.screen();
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("More receivers")) << t_.screen();
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("1  Send a file")) << t_.screen();
  t_.keys("F3");
  EXPECT_TRUE(ends_with_end()) << t_.screen();
}

// The information menu leads to the selection of the lists, which opens
// with its defaults; a choice it does not have stays with its message.
TEST_F(ZyndiaDialog, TheInformationMenuLeadsToTheListSelection) {
  t_.type("I");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("1  Sent and received files")) << t_.screen();
  t_.type("9");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("This key does nothing here")) << t_.screen();
  t_.type("1");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("List (S=sent, R=received) : S")) << t_.screen();
  const std::string ddt0 = t_.screen();
  for (const char* line : {"Station (SID) . . . . . . : *", "Partner's user  . . . . . : *",
                           "Your user . . . . . . . . : *", "File name . . . . . . . . : *"})
    EXPECT_NE(ddt0.find(line), std::string::npos) << line << "\n" << ddt0;
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("information")) << t_.screen();
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("1  Send a file")) << t_.screen();
  t_.keys("F3");
  EXPECT_TRUE(ends_with_end()) << t_.screen();
}

}  // namespace
}  // namespace zyn::test
