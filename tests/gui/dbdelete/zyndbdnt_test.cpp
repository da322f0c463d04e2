// ZYNDBDNT in process on an installation of its own with a database made
// through the real adapter: the dumps the check boxes ask for, the deletion
// in the worker, and every way that keeps the database.
#include "gui/dbdelete/zyndbdnt.h"

#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/rpxunq.h"
#include "gui/common/filedlg.h"
#include "gui/common/ids.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/common/zyndll.h"
#include "gui/shared/zyndb.h"
#include "tests/gui/support/gui_driver.h"
#include "gui/common/raise.h"
#include "tests/support/child.h"
#include "tests/support/files.h"

namespace zyn::gui::dbdelete {
namespace {

// Tests the dialog that dumps chosen parts of a database to files and then deletes the database.
// The fixture builds a small installation in a temporary directory, creates a real database there
// and drives the modal dialog through its controls, while an observer answers the file dialog. Run
// leaves what it saw in fixture members, which the tests compare with the files on disk; whether
// SYSCATLG.DB exists tells if the deletion took place. The last test starts the built program as a
// child process and sends it a signal instead.
TEST(JobFile, NameBesideTheChosenOne) {
  EXPECT_EQ(JobFileName("/d/save.dbd"), "/d/save_job.dbd");
  // Only a dot in the last path component counts as the start of an extension. The one in "a.b"
  // belongs to a directory, so "_job" goes to the very end.
  EXPECT_EQ(JobFileName("/d/a.b/save"), "/d/a.b/save_job");
  // With several dots the last one decides, so "save.x" stays together in front of "_job".
  EXPECT_EQ(JobFileName("/d/save.x.dbd"), "/d/save.x_job.dbd");
}

class ZyndbdntProgram : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    db_ = temp_.dir("db");
    init_ = temp_.dir("init");
    arc_ = temp_.dir("arc");
    env_ = temp_.path() + "/zynenv.dat";
    // The environment file must be written before the first CzynDB is made, since it names the
    // directories the database is created in and dumped to.
    zyn::test::write_file(env_, "LANGUAGE = 'E'\nDB = '" + db_ + "'\nTEMP = '" + temp_.dir("temp") +
                                    "'\nINIT = '" + init_ + "'\nARCDIR = '" + arc_ + "'\nSYSTEM = '" +
                                    std::string(ZYN_SOURCE_DIR) + "/data/msg'\nPATH = '" + temp_.path() + "'\n");
    zyn::test::write_file(init_ + "/rdstat.dat", "ST SID=HOME NETID=local\nST SID=PARTNER1 NETID=far\n");
    ::setenv("ZYNENV", env_.c_str(), 1);
    Czyndll::SetLibraryPath(std::string(ZYN_LIB_DIR) + "/libzyncal.so");
    // CzynDB works with the table of the database programs, so it has to be chosen before make is
    // declared below.
    Czyndll::SetProgramTable(CalTable::kDatabasePrograms);
    // The database to delete, made as ZYNININT makes it.
    CzynDB make;
    // HOME is the first of the two stations written to rdstat.dat above.
    ASSERT_EQ(make.SetLocalSID("HOME"), 0);
    ASSERT_EQ(make.Create_InitializeDB(), 0);
    // Starts at the code for "no output yet" so that the loop is entered. Both 0 and this code
    // mean go on; any other value leaves the loop, and only kDbRunEnded is accepted after it.
    int rc = kDbNothingYet;
    while (rc == 0 || rc == kDbNothingYet) rc = make.Read();
    ASSERT_EQ(rc, kDbRunEnded);
    // The end of the run and its outcome are separate: Read tells that the run is over, GetResult
    // whether it succeeded.
    ASSERT_EQ(make.GetResult(), 0);
    ASSERT_TRUE(DatabaseExists());
  }
  void TearDown() override {
    // The observer holds a pointer to this fixture and must be gone before the fixture is.
    SetFileDialogObserver(nullptr);
    Czyndll::SetProgramTable(CalTable::kManager);
    GuiTest::TearDown();
  }
  bool DatabaseExists() const {
    struct stat st {};
    return ::stat((db_ + "/SYSCATLG.DB").c_str(), &st) == 0;
  }
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    // A missing file gives 0, so a comparison with 0600 fails for it instead of passing by
    // accident.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777u : 0u;
  }
  // Runs the program: checks the boxes, presses "&Delete", answers the file
  // dialog with answer (empty: Cancel); keeps the list and closes.
  void Run(const std::vector<int>& boxes, const std::string& answer, const std::string& shot = "") {
    // Stays installed after Run returns, until the next Run or TearDown. That is why answer is
    // captured by value and not by reference.
    SetFileDialogObserver([this, answer](FXFileDialog& d) {
      dialog_seen_ = true;
      title_ = d.getTitle().text();
      AnswerFileDialog(d, answer);
    });
    (void)RunModal([this] { return RunZyndbdnt(*app()); },
                   [&, this] {
                     FXWindow* dlg = app()->getModalWindow();
                     ASSERT_NE(dlg, nullptr);
                     for (const int id : boxes) static_cast<FXCheckButton*>(Find(dlg, id))->setCheck(TRUE);
                     Press(dlg, kIdOk);
                     auto* list = static_cast<FXList*>(Find(dlg, kIdMessages));
                     // Lines are added to those of an earlier Run; a test that runs the program
                     // twice has to clear lines_ in between. They are read before the last press,
                     // while the dialog still exists.
                     for (FXint i = 0; i < list->getNumItems(); ++i) lines_.push_back(list->getItemText(i).text());
                     auto* cancel = static_cast<FXButton*>(Find(dlg, kIdCancel));
                     // The button's text is read because the tests expect it to have changed to
                     // "Close" after a run.
                     close_text_ = cancel->getText().text();
                     delete_enabled_ = Find(dlg, kIdOk)->isEnabled() != 0;
                     help_enabled_ = Find(dlg, kIdHelp)->isEnabled() != 0;
                     if (!shot.empty()) (void)Screenshot(dlg, shot);
                     Press(dlg, kIdCancel);
                   });
  }
  bool Listed(const std::string& line) const {
    // Compares whole lines, so the result code at the end of a dump line is part of the check.
    for (const std::string& l : lines_)
      if (l == line) return true;
    return false;
  }

  std::string db_, init_, arc_, env_;
  std::vector<std::string> lines_;
  std::string title_, close_text_;
  bool dialog_seen_ = false, delete_enabled_ = false, help_enabled_ = false;
};

TEST_F(ZyndbdntProgram, UsersGoIntoTheJobFileThenTheDatabaseIsDeleted) {
  const std::string chosen = arc_ + "/save.dbd";
  Run({kIdUser}, chosen);
  EXPECT_EQ(title_, "Select Dump-File");
  const std::string job = zyn::test::read_file(arc_ + "/save_job.dbd");
  EXPECT_NE(job.find("USER"), std::string::npos) << job;
  // Users go to the job file only. The chosen file is still made, empty, and gets the same
  // restricted mode as the other one.
  EXPECT_EQ(zyn::test::read_file(chosen), "");
  EXPECT_EQ(Mode(chosen), 0600u);
  EXPECT_EQ(Mode(arc_ + "/save_job.dbd"), 0600u);
  EXPECT_FALSE(DatabaseExists());
  EXPECT_TRUE(Listed("Dumping User..."));
  EXPECT_TRUE(Listed("Dumping Jobstart Entries an Users done. (rc=0)"));
  EXPECT_EQ(lines_.back(), "END");
  EXPECT_FALSE(Listed("Don't delete database"));
  EXPECT_EQ(close_text_, "Close");
  // Nothing is left to delete after a success. When the database is kept, the tests expect this
  // button to be enabled again.
  EXPECT_FALSE(delete_enabled_);
  EXPECT_TRUE(help_enabled_);
}

TEST_F(ZyndbdntProgram, HelpShowsTheDialogsPage) {
  // RunZyndbdnt is not used here, so the program's texts have to be added by hand before the
  // dialog is built.
  AddZyndbdntStrings();
  auto* owner = new FXMainWindow(app(), "owner");
  owner->create();
  {
    // The inner block destroys the dialog before its owner window is deleted.
    CZyndbdntDlg dlg(owner, env_);
    dlg.create();
    Press(&dlg, kIdHelp);
    ASSERT_NE(dlg.Help(), nullptr);
    EXPECT_EQ(dlg.Help()->Text().rfind("Delete zyn Database\n", 0), 0u) << dlg.Help()->Text();
  }
  delete owner;
}

TEST_F(ZyndbdntProgram, StationsAndParametersGoIntoTheChosenFile) {
  const std::string chosen = arc_ + "/both.dbd";
  Run({kIdStations, kIdParameter}, chosen);
  EXPECT_TRUE(Listed("Dumping Stations...done, rc=0"));
  EXPECT_TRUE(Listed("Dumping Parameter...done, rc=0"));
  const std::string dump = zyn::test::read_file(chosen);
  // PARTNER1 comes from the stations and LID from the parameters. Finding both shows that the
  // second dump did not overwrite the first.
  EXPECT_NE(dump.find("PARTNER1"), std::string::npos) << dump;
  EXPECT_NE(dump.find("LID"), std::string::npos) << dump;
  EXPECT_EQ(Mode(chosen), 0600u);
  struct stat st {};
  EXPECT_NE(::stat((arc_ + "/both_job.dbd").c_str(), &st), 0);  // no script was asked for
  EXPECT_FALSE(DatabaseExists());
}

TEST_F(ZyndbdntProgram, AFailedDumpKeepsTheDatabase) {
  // The script file cannot be made: a directory has its name.
  ASSERT_EQ(::mkdir((arc_ + "/keep_job.dbd").c_str(), 0700), 0);
  Run({kIdStations, kIdJobstart}, arc_ + "/keep.dbd", "dump-failed");
  // The first dump succeeds and the second fails with 99: one failure among several dumps is
  // enough to keep the database.
  EXPECT_TRUE(Listed("Dumping Stations...done, rc=0"));
  EXPECT_TRUE(Listed("Dumping Jobstart Entries an Users done. (rc=99)"));
  EXPECT_TRUE(Listed("Dump failed"));
  EXPECT_TRUE(Listed("Don't delete database"));
  EXPECT_TRUE(DatabaseExists());
  EXPECT_TRUE(delete_enabled_);
  EXPECT_EQ(close_text_, "Close");
}

TEST_F(ZyndbdntProgram, CancellingTheFileDialogKeepsTheDatabase) {
  Run({kIdParameter}, "");
  EXPECT_TRUE(dialog_seen_);
  // The whole list is compared, so no dump line may appear before or after these two.
  EXPECT_EQ(lines_, (std::vector<std::string>{"Canceled", "Don't delete database"}));
  EXPECT_TRUE(DatabaseExists());
  EXPECT_TRUE(delete_enabled_);
}

TEST_F(ZyndbdntProgram, AnExistingFileIsReplacedOnlyAfterAYes) {
  const std::string chosen = arc_ + "/old.dbd";
  zyn::test::write_file(chosen, "kept\n");
  // The answer has to be queued before Run, because the question comes up while the modal dialog
  // is being driven.
  AnswerBoxes({kAnswerNo});
  Run({kIdParameter}, chosen);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, StrF(137, chosen.c_str()));
  EXPECT_EQ(zyn::test::read_file(chosen), "kept\n");
  EXPECT_EQ(lines_, (std::vector<std::string>{"Canceled", "Don't delete database"}));
  EXPECT_TRUE(DatabaseExists());
  // Without this the "Canceled" lines of the first run would still be in the list.
  lines_.clear();
  AnswerBoxes({kAnswerYes});
  Run({kIdParameter}, chosen);
  EXPECT_TRUE(Listed("Dumping Parameter...done, rc=0"));
  EXPECT_EQ(zyn::test::read_file(chosen).find("kept"), std::string::npos);
  EXPECT_EQ(Mode(chosen), 0600u);
  EXPECT_FALSE(DatabaseExists());
}

TEST_F(ZyndbdntProgram, WithoutACheckTheDatabaseIsDeletedAtOnce) {
  Run({}, "");
  // With no box checked there is nothing to save, so no file name is asked for either.
  EXPECT_FALSE(dialog_seen_);
  EXPECT_FALSE(DatabaseExists());
  EXPECT_EQ(lines_.back(), "END");
}

TEST_F(ZyndbdntProgram, ARunningMonitorRefusesTheDeletion) {
  zyn::test::Pipe held, done;
  // A second process takes the MONITOR name and keeps it while the dialog tries to delete. Its
  // exit code tells what happened: 1 when the name could not be taken, 2 when the wait for the end
  // signal ran out, 0 when all went as planned.
  const pid_t holder = zyn::test::spawn([&] {
    if (rpxunq(RPXUNQ_TAKE, "MONITOR") != 0) return 1;
    held.signal();
    return done.wait(60000) != 0 ? 0 : 2;
  });
  struct Release {  // the holder ends also when a step below fails
    const zyn::test::Pipe& done;
    ~Release() { done.signal(); }
  };
  {
    Release release{done};
    // The dialog may only start once the child holds the name; otherwise the deletion could win
    // the race. As release already exists, a failure here still lets the child go.
    ASSERT_NE(held.wait(), 0);
    AnswerBoxes({kAnswerOk});
    Run({}, "", "refused");
  }
  // Comes after the block, whose end has signalled the child. Inside it the child would still be
  // waiting for that signal.
  EXPECT_EQ(zyn::test::wait_child(holder, 20000), 0);
  ASSERT_EQ(Boxes().size(), 1u);
  // Only the beginning of the message is compared; what follows it is left open.
  EXPECT_EQ(Boxes()[0].text.rfind(StrF(119, 34), 0), 0u) << Boxes()[0].text;
  EXPECT_TRUE(DatabaseExists());
  EXPECT_TRUE(Listed("Don't delete database"));
  EXPECT_TRUE(delete_enabled_);
}

// The program itself: a signal at its dialog ends it with 0 and keeps the
// database.
TEST_F(ZyndbdntProgram, SigintAtTheDialogEndsTheProgram) {
  const pid_t pid = zyn::test::start_program(std::string(ZYN_BIN_DIR) + "/zyndbdnt", {"zyndbdnt"});
  ASSERT_GT(pid, 0);
  // Looks for the window by its title on the display, because the child's widgets cannot be
  // reached from this process.
  const auto shown = [this] {
    for (const std::string& t : zyn::gui::TopLevelTitles(app()))
      if (t == "Delete zyn Database") return true;
    return false;
  };
  EXPECT_TRUE(RunUntil(shown, 20000));
  // Sent only after the title was looked for, so that the signal meets a running dialog and not a
  // program still starting up.
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  EXPECT_EQ(zyn::test::wait_child(pid, 20000), 0);
  EXPECT_TRUE(DatabaseExists());
}

}  // namespace
}  // namespace zyn::gui::dbdelete
