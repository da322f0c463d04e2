// ZYNININT: the station file rewrite and the progress lines on their own,
// then the program in process on an installation of its own: the dialog
// driven through its controls, the database created through the real
// adapter, the registry layer's machine keys in a temporary root.
#include "gui/dbinit/zyninint.h"

#include <dlfcn.h>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/tables/pt.h"
#include "gui/common/ids.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/common/zyndll.h"
#include "platform/registry/registry.h"
#include "tests/gui/support/gui_driver.h"
#include "gui/common/raise.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace zyn::gui::dbinit {
namespace {

namespace reg = zyn::registry;

// Tests the program that creates a database and enters the local station id in the station file
// and the registry. The rewrite of the station file and the splitting of progress text are checked
// alone first, as tables of cases. The fixture then builds an installation and a registry in a
// temporary directory, and Run types an id, starts the creation and collects the progress lines
// through an observer. Afterwards the tests compare station file, registry values and database,
// which change together on success and stay as they were on failure.
const std::string kParameters = std::string(kRegKey) + "\\parameters";
const std::string kStates = std::string(kRegKey) + "\\states";

// ---- the station file ---------------------------------------------------------

struct Rewrite {
  const char* name;
  const char* before;
  // The id to look for; the new one is ABC in every row.
  const char* old_id;
  const char* after;
  // 1 when at least one line was changed, 0 when none was. It is not a count: the first row
  // changes two lines and still gives 1.
  int result;
};

// Each row gets a directory of its own, so no station file is left over from the row before.
class StationFile : public ::testing::TestWithParam<Rewrite> {
 protected:
  zyn::test::TempDir tmp_;
};

// An id counts only with a blank behind it, so LOC is not found in LOCX. A line is changed by its
// SID or SIDDEST: in "SIDDEST=LOC SIDNEIGHB=LOC" both become ABC, while a SIDNEIGHB=LOC behind
// another SIDDEST stays. Comment lines are left alone.
TEST_P(StationFile, ReplacesTheOldIdFollowedByABlank) {
  const Rewrite& c = GetParam();
  const std::string file = tmp_.path() + "/rdstat.dat";
  zyn::test::write_file(file, c.before);
  EXPECT_EQ(ReplaceLocalSID(tmp_.path(), c.old_id, "ABC"), c.result);
  EXPECT_EQ(zyn::test::read_file(file), c.after);
  struct stat st {};
  EXPECT_NE(::stat((tmp_.path() + "/rdstat08.tmp").c_str(), &st), 0);  // nothing left behind
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, StationFile, ::testing::Values(
  Rewrite{"placeholder_in_st_and_route",
          "* comment SID=LOC\nST SID=LOC NETID=n\nRT SIDDEST=LOC SIDNEIGHB=LOC PRIORITY=1\n",
          "LOC",
          "* comment SID=LOC\nST SID=ABC NETID=n\nRT SIDDEST=ABC SIDNEIGHB=ABC PRIORITY=1\n", 1},
  Rewrite{"neighbour_alone_stays", "RT SIDDEST=PART SIDNEIGHB=LOC PRIORITY=1\n", "LOC",
          "RT SIDDEST=PART SIDNEIGHB=LOC PRIORITY=1\n", 0},
  Rewrite{"longer_id_not_matched", "ST SID=LOCX NETID=n\n", "LOC", "ST SID=LOCX NETID=n\n", 0},
  Rewrite{"first_occurrence_only", "ST SID=LOC SID=LOC \n", "LOC", "ST SID=ABC SID=LOC \n", 1},
  Rewrite{"previous_id_of_a_later_run", "ST SID=OLD1 NETID=n\nST SID=LOC NETID=m\n", "OLD1",
          "ST SID=ABC NETID=n\nST SID=LOC NETID=m\n", 1},
  Rewrite{"last_line_keeps_its_missing_line_end", "ST SID=LOC NETID=n", "LOC", "ST SID=ABC NETID=n", 1}),
  zyn::test::NamedCase());
// clang-format on

TEST(StationFileMissing, GivesZeroAndMakesNothing) {
  zyn::test::TempDir tmp;
  // A missing file gives the same 0 as a file without the id, and the function must not create
  // one.
  EXPECT_EQ(ReplaceLocalSID(tmp.path(), "LOC", "ABC"), 0);
  struct stat st {};
  EXPECT_NE(::stat((tmp.path() + "/rdstat.dat").c_str(), &st), 0);
}

// ---- progress lines ----------------------------------------------------------

struct Split {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
};

class ProgressSplit : public ::testing::TestWithParam<Split> {};

// Long text is cut at 80 characters: 200 become 80, 80 and 40, and exactly 80 stay one line
// without an empty line behind it.
TEST_P(ProgressSplit, LinesOfAtMost80) { EXPECT_EQ(ProgressLines(GetParam().text), GetParam().lines); }

// A line feed also ends a line, and blanks at the start of the next one are dropped. Empty text
// gives no line at all, not one empty line.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressSplit,
    ::testing::Values(Split{"two_hundred", std::string(200, 'a'),
                            {std::string(80, 'a'), std::string(80, 'a'), std::string(40, 'a')}},
                      Split{"exactly_80", std::string(80, 'b'), {std::string(80, 'b')}},
                      Split{"line_feed_and_following_blanks", "I: one\n   I: two", {"I: one", "I: two"}},
                      Split{"empty", "", {}}),
    zyn::test::NamedCase());

// ---- the program ---------------------------------------------------------------

class ZyninintProgram : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    db_ = temp_.dir("db");
    init_ = temp_.dir("init");
    env_ = temp_.path() + "/zynenv.dat";
    zyn::test::write_file(env_, "LANGUAGE = 'E'\nDB = '" + db_ + "'\nTEMP = '" + temp_.dir("temp") +
                                    "'\nINIT = '" + init_ + "'\nSYSTEM = '" + std::string(ZYN_SOURCE_DIR) +
                                    "/data/msg'\nPATH = '" + temp_.path() + "'\n");
    ::setenv("ZYNENV", env_.c_str(), 1);
    ::setenv("ZYNREGISTRY", temp_.dir("registry").c_str(), 1);
    Czyndll::SetLibraryPath(std::string(ZYN_LIB_DIR) + "/libzyncal.so");
    // Must come after ZYNREGISTRY is set, so that these values go to the temporary root and not to
    // the machine's real keys. LOC with flag 1 is the state before the first creation.
    Registry("LOC", 1);
  }
  void TearDown() override {
    // The observer points to this fixture and must not outlive it.
    SetProgressObserver(nullptr);
    Czyndll::SetProgramTable(CalTable::kManager);
    ::unsetenv("ZYNREGISTRY");
    GuiTest::TearDown();
  }
  // Writes the three values the tests start from. A failed assertion leaves only this function,
  // not the test that called it.
  static void Registry(const std::string& sid, int flag) {
    ASSERT_EQ(reg::set_string(reg::Hive::kMachine, kParameters, "LocSID", sid), 0);
    ASSERT_EQ(reg::set_string(reg::Hive::kMachine, kParameters, "path", "/opt/zyn"), 0);
    ASSERT_EQ(reg::set_int(reg::Hive::kMachine, kStates, "rdstatfirstinitreq", flag), 0);
  }
  static std::string LocSID() {
    std::string v;
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. A failed read gives an empty string.
    EXPECT_EQ(reg::get_string(reg::Hive::kMachine, kParameters, "LocSID", v), 0);
    return v;
  }
  static std::int64_t FirstRequest() {
    // Starts at -1 so that a failed read cannot be taken for either of the two flag values, 0 and
    // 1.
    std::int64_t v = -1;
    EXPECT_EQ(reg::get_int(reg::Hive::kMachine, kStates, "rdstatfirstinitreq", v), 0);
    return v;
  }
  // Runs the program with text typed as the id; the progress window's lines.
  int Run(const std::string& text) {
    // Called with the progress window: the lines must be copied before the press on its close
    // button. When no line arrives, lines_ stays empty, which the tests use as a sign that no
    // creation ran.
    SetProgressObserver([this](CProgressDlg& p) {
      for (FXint i = 0; i < p.List()->getNumItems(); ++i) lines_.push_back(p.List()->getItemText(i).text());
      (void)Screenshot(&p, "progress");
      Press(&p, kIdProgressClose);
    });
    return RunModal([this] { return RunZyninint(*app()); },
                    [&, this] {
                      FXWindow* dlg = app()->getModalWindow();
                      ASSERT_NE(dlg, nullptr);
                      // Empty text leaves the edit field as the dialog filled it, which is how the
                      // tests keep the previous id.
                      if (!text.empty()) Type(dlg, kIdStationEdit, text);
                      Press(dlg, kIdOk);
                    });
  }
  bool DatabaseExists() const {
    struct stat st {};
    // An empty catalogue file does not count as a database.
    return ::stat((db_ + "/SYSCATLG.DB").c_str(), &st) == 0 && st.st_size > 0;
  }
  // LID and the first station id of the database, read through the adapter.
  static void ReadBack(std::string* lid, std::string* first_station) {
    // The table of the database programs does not bind zyncalInit, so the manager's table has to
    // be chosen before the binding is made.
    Czyndll::SetProgramTable(CalTable::kManager);
    Czyndll cal;
    ASSERT_NE(cal.m_pzyncalInit, nullptr);
    // The interface is initialised before the first query.
    ASSERT_EQ(cal.m_pzyncalInit(), 0);
    PTelem pt{};
    ASSERT_EQ(cal.m_pzynGetParm("LID", &pt), 0);
    *lid = pt.VAL;
    char next[32] = "";
    // An empty name asks for the station at the start of the list; the answer goes to a buffer of
    // its own.
    ASSERT_EQ(cal.m_pzynGetNextStation("", next), 0);
    *first_station = next;
  }

  std::string db_, init_, env_;
  std::vector<std::string> lines_;
};

TEST_F(ZyninintProgram, FirstCreationWithTheTypedId) {
  // Only the first line holds the placeholder in a place that is changed. LOCX is a longer id, and
  // the last line has LOC only as neighbour of another destination, so both must come out
  // unchanged.
  zyn::test::write_file(init_ + "/rdstat.dat",
                        "ST SID=LOC NETID=local\nST SID=LOCX NETID=other\n"
                        "RT SIDDEST=LOCX SIDNEIGHB=LOC PRIORITY=1\n");
  // Typed in small letters; the id is stored as ABC in the file, the registry and the database.
  EXPECT_EQ(Run("abc"), 0);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(DatabaseExists());
  EXPECT_EQ(zyn::test::read_file(init_ + "/rdstat.dat"),
            "ST SID=ABC NETID=local\nST SID=LOCX NETID=other\nRT SIDDEST=LOCX SIDNEIGHB=LOC PRIORITY=1\n");
  EXPECT_EQ(LocSID(), "ABC");
  // The request flag goes from 1 to 0 once the first creation has succeeded.
  EXPECT_EQ(FirstRequest(), 0);
  // Fatal, because front() and back() below need a list that is not empty.
  ASSERT_GE(lines_.size(), 3u);
  for (const std::string& line : lines_) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_EQ(lines_.back(), "END");
  EXPECT_EQ(lines_.front().rfind("I: ", 0), 0u) << lines_.front();
  std::string lid, station;
  // Asks the new database itself, so the id is proved there and not only in the files around it.
  ReadBack(&lid, &station);
  EXPECT_EQ(lid, "ABC");
  EXPECT_EQ(station, "ABC");
}

TEST_F(ZyninintProgram, AnIdWithABlankTakesThePreviousOne) {
  zyn::test::write_file(init_ + "/rdstat.dat", "ST SID=LOC NETID=local\n");
  AnswerBoxes({kAnswerOk});
  // A blank inside an id is not allowed. The program says so in message 124 and goes on with the
  // previous id LOC instead of stopping.
  EXPECT_EQ(Run("A B"), 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, StrF(124, "LOC"));
  EXPECT_TRUE(DatabaseExists());
  EXPECT_EQ(LocSID(), "LOC");
  EXPECT_EQ(FirstRequest(), 0);
}

TEST_F(ZyninintProgram, AnEmptyIdKeepsThePreviousAndTheSameIdWritesNothing) {
  // Replaces the values from SetUp with those of an installation that has had its first creation:
  // a real id and flag 0.
  Registry("PREV", 0);
  zyn::test::write_file(init_ + "/rdstat.dat", "ST SID=PREV NETID=local\n");
  struct stat before {};
  const std::string values = temp_.path() + "/registry/SOFTWARE/morvel/zyn/5.07.16/parameters/values";
  ASSERT_EQ(::stat(values.c_str(), &before), 0);
  EXPECT_EQ(Run(""), 0);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(DatabaseExists());
  struct stat after {};
  ASSERT_EQ(::stat(values.c_str(), &after), 0);
  // Equal inode numbers therefore show that no value of the parameters key was written when the id
  // stayed the same.
  EXPECT_EQ(after.st_ino, before.st_ino);  // a write replaces the file
  EXPECT_EQ(LocSID(), "PREV");
  std::string lid, station;
  ReadBack(&lid, &station);
  EXPECT_EQ(lid, "PREV");
}

TEST_F(ZyninintProgram, WithoutThePlaceholderMessage122AndNothingChanges) {
  // The file has only LOCX, so the placeholder LOC followed by a blank is not found, although the
  // flag says that this is the first creation.
  zyn::test::write_file(init_ + "/rdstat.dat", "ST SID=LOCX NETID=local\n");
  AnswerBoxes({kAnswerOk});
  // The program still answers 0: the refusal is told by the message box and not by the result of
  // the run.
  EXPECT_EQ(Run("abc"), 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, Str(122));
  EXPECT_FALSE(DatabaseExists());
  EXPECT_EQ(LocSID(), "LOC");
  EXPECT_EQ(FirstRequest(), 1);
  // The creation did not start, so the observer collected nothing.
  EXPECT_TRUE(lines_.empty());
}

TEST_F(ZyninintProgram, AFailedCreationKeepsRegistryAndStationFile) {
  // A station statement the loader refuses fails the creation.
  const std::string stations = "ST SID=LOC NETID=local\nXX SID=LOC\n";
  zyn::test::write_file(init_ + "/rdstat.dat", stations);
  AnswerBoxes({kAnswerOk});
  EXPECT_EQ(Run("abc"), 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text.rfind("Error ", 0), 0u) << Boxes()[0].text;
  EXPECT_EQ(LocSID(), "LOC");
  EXPECT_EQ(FirstRequest(), 1);
  // The complete old text has to be there, with LOC still in it, so that a second try finds the
  // placeholder again.
  EXPECT_EQ(zyn::test::read_file(init_ + "/rdstat.dat"), stations);
  // The progress list ends with END after a failure too; it marks the end of the run, not its
  // success.
  EXPECT_EQ(lines_.back(), "END");
}

TEST_F(ZyninintProgram, MissingRegistryValuesEndBeforeTheDialog) {
  ASSERT_EQ(reg::delete_value(reg::Hive::kMachine, kStates, "rdstatfirstinitreq"), 0);
  AnswerBoxes({kAnswerOk});
  // Called directly instead of through Run, since no dialog is expected to appear that could be
  // driven. This is the case in which the program answers 1.
  EXPECT_EQ(RunZyninint(*app()), 1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, Str(121));
}

TEST_F(ZyninintProgram, HelpShowsTheDialogsPageInTheLanguage) {
  AddZyninintStrings();
  // Declared before the dialog, which is built with it and so is destroyed first.
  CZyninintApp self;
  auto* owner = new FXMainWindow(app(), "owner");
  owner->create();
  {
    CZyninintDlg dlg(owner, self);
    dlg.create();
    Press(&dlg, kIdHelp);
    ASSERT_NE(dlg.Help(), nullptr);
    EXPECT_EQ(dlg.Help()->Text().rfind("Initialize zyn Database\n", 0), 0u) << dlg.Help()->Text();
    // The second press has to show the page in the language set at that moment, not the text
    // loaded by the first press.
    SetLanguage(Language::kGerman);
    Press(&dlg, kIdHelp);
    EXPECT_EQ(dlg.Help()->Text().rfind("zyn Datenbank initialisieren\n", 0), 0u) << dlg.Help()->Text();
    // The language is a global setting; later tests compare English texts.
    SetLanguage(Language::kEnglish);
  }
  delete owner;
}

// The program itself: a signal at its dialog ends it with 0, nothing made.
TEST_F(ZyninintProgram, SigtermAtTheDialogEndsTheProgram) {
  zyn::test::write_file(init_ + "/rdstat.dat", "ST SID=LOC NETID=local\n");
  const pid_t pid = zyn::test::start_program(std::string(ZYN_BIN_DIR) + "/zyninint", {"zyninint"});
  ASSERT_GT(pid, 0);
  const auto shown = [this] {
    for (const std::string& t : zyn::gui::TopLevelTitles(app()))
      if (t == "Initialize zyn Database") return true;
    return false;
  };
  // The signal must not arrive before the dialog is up. While waiting, this process looks for the
  // title among the windows of the display.
  EXPECT_TRUE(RunUntil(shown, 20000));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(zyn::test::wait_child(pid, 20000), 0);
  EXPECT_FALSE(DatabaseExists());
  // No id was confirmed, so the placeholder must still be in the station file and the registry.
  EXPECT_EQ(zyn::test::read_file(init_ + "/rdstat.dat"), "ST SID=LOC NETID=local\n");
  EXPECT_EQ(LocSID(), "LOC");
}

}  // namespace
}  // namespace zyn::gui::dbinit
