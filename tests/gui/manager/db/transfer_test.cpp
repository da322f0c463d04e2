// The manager's database transfers on a real display and a real database
// through the build's adapter: the dump with its progress dialog and the
// question for an existing file (Append, Overwrite, Cancel), the restore,
// the job-start and user import through the real zynbat in an output
// window, and the station-table export with its counts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gui/common/filedlg.h"
#include "gui/common/ids.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/manager/document.h"
#include "gui/manager/mgrstrings.h"
#include "gui/manager/monitorctl.h"
#include "gui/manager/progressdlg.h"
#include "tests/gui/shared/records_fixture.h"
#include "tests/gui/shared/station_builder.h"
#include "tests/gui/support/gui_driver.h"
#include "tests/support/temp_dir.h"

namespace zyn::gui::manager {
namespace {

using zyn::gui::test::RecordsTest;

// A GuiTest that gtest does not run itself: each case makes one inside its Desk, so the display
// starts and stops within the in_gui body and not around the whole test. The using lines make the
// protected helpers callable from outside.
class Screen : public zyn::test::gui::GuiTest {
 public:
  // ::testing::Test leaves TestBody pure virtual, so without this empty body Screen could not be
  // created as a plain object.
  void TestBody() override {}
  void Start() { SetUp(); }
  void Stop() { TearDown(); }
  using GuiTest::AnswerBoxes;
  using GuiTest::app;
  using GuiTest::Boxes;
  using GuiTest::Press;
  using GuiTest::RunUntil;
  using GuiTest::Screenshot;
};

// Answers dialog 192 with the next of its answers whenever it is the
// modal window.
class DumpModeAnswerer : public FXObject {
  FXDECLARE(DumpModeAnswerer)
 public:
  // FOX's class macros build objects without arguments and need this constructor. It leaves app_
  // null, which is why the destructor tests for it.
  DumpModeAnswerer() = default;
  DumpModeAnswerer(FXApp* app, std::vector<int> answers) : app_(app), answers_(std::move(answers)) {
    app_->addTimeout(this, 1, 20);
  }
  // A timeout still pending would make FOX call a destroyed object, so it is taken back first.
  ~DumpModeAnswerer() override {
    if (app_ != nullptr) app_->removeTimeout(this, 1);
  }
  // Runs from the event loop of the modal dialog, so the answer arrives while the document's call
  // is still blocked on its question. With another modal window, or none, the cast gives null and
  // the tick only sets the next timeout.
  long onTick(FXObject*, FXSelector, void*) {
    if (auto* dialog = dynamic_cast<CDumpModeDlg*>(app_->getModalWindow())) {
      ++asked;
      // Once the answers are used up, 2 (Cancel) is given, so an unexpected question ends instead
      // of blocking the test; asked still counts it.
      const int answer = answers_.empty() ? 2 : answers_.front();
      if (!answers_.empty()) answers_.erase(answers_.begin());
      // Cancel ends the modal loop directly with result 0; the other answers go through the
      // dialog's own command handler.
      if (answer == 2) {
        app_->stopModal(dialog, 0);
        dialog->hide();
      } else {
        dialog->OnCommand(answer);
      }
    }
    // A FOX timeout fires once, so every tick has to set the next one.
    app_->addTimeout(this, 1, 20);
    return 1;
  }
  int asked = 0;

 private:
  FXApp* app_ = nullptr;
  std::vector<int> answers_;
};
// The id 1 here must match the one given to addTimeout and removeTimeout, or the ticks never reach
// onTick.
FXDEFMAP(DumpModeAnswerer) kAnswererMap[] = {FXMAPFUNC(SEL_TIMEOUT, 1, DumpModeAnswerer::onTick)};
FXIMPLEMENT(DumpModeAnswerer, FXObject, kAnswererMap, ARRAYNUMBER(kAnswererMap))

struct Finished {
  // Copies, not references into the dialog, so that a case can look at them after the dialog has
  // been closed.
  std::string title;
  std::string subject;
  std::vector<std::string> lines;
  int position = 0;
  int upper = 0;
};

// Each progress dialog's state at Finish, then Close.
std::vector<Finished>* WatchProgress(Screen& screen) {
  // Static, because the observer and the returned pointer are used after this function returns.
  // Each call empties the list, so a result belongs to the latest call only. The observer also
  // holds a reference to the screen, so ~Desk removes it before the screen goes.
  static std::vector<Finished> seen;
  seen.clear();
  SetProgressFinishObserver([&screen](CProgressDlg& d) {
    Finished f;
    f.title = d.getTitle().text();
    f.subject = d.SubjectText();
    for (FXint i = 0; i < d.List()->getNumItems(); ++i) f.lines.emplace_back(d.List()->getItemText(i).text());
    f.position = d.Position();
    f.upper = d.Upper();
    seen.push_back(f);
    if (seen.size() == 1) (void)screen.Screenshot(&d, "progress");
    // Pressed last, after everything has been copied from the dialog.
    screen.Press(&d, kIdProgressClose);
  });
  return &seen;
}

// A file that cannot be opened gives an empty string, just as an empty file does; callers that
// need the difference check for it themselves.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// What each case works on, inside its child: the display, the strings, an
// owner window and the document with the transfer places and reporters.
struct Desk {
  // The screen starts first because the owner window needs its application, and the owner must
  // exist before it is handed over in the transfer places.
  explicit Desk(const std::string& arcdir) {
    screen.Start();
    AddManagerStrings();
    owner = new FXMainWindow(screen.app(), "owner", nullptr, nullptr, DECOR_NONE, 0, 0, 600, 400);
    owner->create();
    doc.SetLoadReporter([this](const std::string& text, int) { errors.push_back(text); });
    doc.SetErrorReporter([this](const std::string& text) { shown.push_back(text); });
    // The last place is the directory where the batch program is looked for; the zynbat case
    // replaces it to make the start fail.
    doc.SetTransferPlaces({owner, "", arcdir, ZYN_BIN_DIR});
  }
  // The observers refer to locals of the test body, so they are removed first. The owner is
  // deleted while the application still runs, before Stop.
  ~Desk() {
    SetFileDialogObserver(nullptr);
    SetProgressFinishObserver(nullptr);
    delete owner;
    screen.Stop();
  }
  Screen screen;
  FXMainWindow* owner = nullptr;
  COperatorConsoleDoc doc{"/nonexistent"};
  std::vector<std::string> errors;  // through the error list
  std::vector<std::string> shown;   // message boxes
};

// The bodies run as lambdas in in_gui, so a failing ASSERT leaves only the lambda; code after
// in_gui still runs.
class Transfers : public RecordsTest {};

TEST_F(Transfers, DumpAsksForAnExistingFileAndRestoreReadsItBack) {
  zyn::test::TempDir arc;
  const std::string dump = arc.file("RLDBDUMP.LOG");
  in_gui([&] {
    Desk desk(arc.path());
    Screen& screen = desk.screen;
    COperatorConsoleDoc& doc = desk.doc;
    std::vector<std::string>& errors = desk.errors;
    int dialogs = 0;
    // Serves the dumps and the restore alike, so the title is checked for every file dialog that
    // opens.
    SetFileDialogObserver([&](FXFileDialog& d) {
      ++dialogs;
      EXPECT_EQ(std::string(d.getTitle().text()), "Select Backup-File");
      AnswerFileDialog(d, dump);
    });
    auto* seen = WatchProgress(screen);

    // A new file: no question, the dump runs to its end.
    doc.OnDatabaseExport();
    // ASSERT, since the next lines index the list.
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ((*seen)[0].title, "zyn - Dump database");
    EXPECT_EQ((*seen)[0].subject, "Backup-File: " + dump);
    EXPECT_EQ((*seen)[0].upper, 100);
    EXPECT_EQ((*seen)[0].position, 100);
    EXPECT_FALSE((*seen)[0].lines.empty());
    const std::string first = ReadAll(dump);
    ASSERT_FALSE(first.empty());
    struct stat st {};
    ASSERT_EQ(::stat(dump.c_str(), &st), 0);
    // The mask keeps the permission bits alone: read and write for the owner, nothing for group or
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    {
      // Cancel: nothing starts, the file stays.
      DumpModeAnswerer answers(screen.app(), {2, kIdDumpModeOverwrite, kIdDumpModeAppend});
      // The answers are taken in order, Cancel first. No progress dialog reaches Finish, so the
      // count stays at 1.
      doc.OnDatabaseExport();
      EXPECT_EQ(seen->size(), 1u);
      EXPECT_EQ(ReadAll(dump), first);
      // Overwrite removes the file before the dump writes it again.
      doc.OnDatabaseExport();
      EXPECT_EQ(seen->size(), 2u);
      // Only the sizes are compared, not the bytes; a dump added to the old file would be larger.
      EXPECT_EQ(ReadAll(dump).size(), first.size());
      // Append leaves it for the dump, which adds to it.
      doc.OnDatabaseExport();
      EXPECT_EQ(seen->size(), 3u);
      EXPECT_GT(ReadAll(dump).size(), first.size());
      EXPECT_EQ(answers.asked, 3);
    }
    // The first dump and the three with a question: the file dialog comes before the question, so
    // the cancelled dump counts too.
    EXPECT_EQ(dialogs, 4);
    // gtest evaluates the streamed message only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(errors.empty()) << errors.front();

    // The restore of the first dump's file: kind 1, 30 steps.
    std::ofstream(dump, std::ios::trunc) << first;
    doc.OnDatabaseImport();
    ASSERT_EQ(seen->size(), 4u);
    // Index 3, after the three dumps that ran at 0 to 2.
    EXPECT_EQ((*seen)[3].title, "zyn - Restore database");
    EXPECT_EQ((*seen)[3].upper, 30);
    for (const std::string& e : errors) ADD_FAILURE() << e;
  });
}

TEST_F(Transfers, JobStartsAndUsersGoOutAndComeBackThroughZynbat) {
  zyn::test::TempDir arc;
  const std::string dump = arc.file("RLRUDUMP.LOG");
  in_gui([&] {
    Desk desk(arc.path());
    Screen& screen = desk.screen;
    FXMainWindow* owner = desk.owner;
    COperatorConsoleDoc& doc = desk.doc;
    std::vector<std::string>& errors = desk.errors;
    SetFileDialogObserver([&](FXFileDialog& d) { AnswerFileDialog(d, dump); });
    auto* seen = WatchProgress(screen);
    doc.OnExportJobStartsAndUsers();
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ((*seen)[0].title, "zyn - Dump Jobstart Entries and User");
    ASSERT_FALSE(ReadAll(dump).empty());

    doc.OnImportJobStartsAndUsers();
    ASSERT_EQ(doc.BatchWindows().size(), 1u);
    COutputWindow& window = *doc.BatchWindows().front();
    EXPECT_EQ(std::string(window.getTitle().text()), "zyn - Restore Jobstart Entries and User");
    // The import returns while the program may still be running, so events are processed until it
    // ends, for at most 60000.
    EXPECT_TRUE(screen.RunUntil([&] { return !window.Running(); }, 60000));
    EXPECT_EQ(window.ExitCode(), 0) << window.Text();
    EXPECT_FALSE(window.Text().empty());
    (void)screen.Screenshot(&window, "zynbat");

    // Without the batch program: the start's failure, no window.
    doc.SetTransferPlaces({owner, "", arc.path(), arc.path()});
    doc.OnImportJobStartsAndUsers();
    // This is still the window of the first import; the failed start adds none.
    EXPECT_EQ(doc.BatchWindows().size(), 1u);
    // Exactly one error also shows that the export and the first import reported nothing.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Error 700002 occured while restoring Jobstart Entries and User.");
  });
}

TEST_F(Transfers, StationExportWritesEveryStationAndCountsThem) {
  zyn::test::TempDir arc;
  const std::string file = arc.file("stations.dat");
  in_gui([&] {
    Desk desk(arc.path());
    Screen& screen = desk.screen;
    COperatorConsoleDoc& doc = desk.doc;
    SetFileDialogObserver([&](FXFileDialog& d) { AnswerFileDialog(d, file); });
    auto* seen = WatchProgress(screen);
    ASSERT_EQ(doc.AddStation(test::FullPartner("P1")), 0);
    ASSERT_EQ(doc.AddStation(test::FullPartner("P2")), 0);
    doc.ReloadStations();
    const int stations = static_cast<int>(doc.Stations().size());
    // Not an exact 2: the table may hold other stations, so all later numbers are derived from the
    // real count.
    ASSERT_GE(stations, 2);

    doc.ExportStationTable();
    ASSERT_EQ(seen->size(), 1u);
    const Finished& f = (*seen)[0];
    EXPECT_EQ(f.title, "zyn - Dump Stationtable");
    EXPECT_EQ(f.upper, stations);
    // One line for each station, then three of totals. With 2 stations there are 5 lines: 0 and 1
    // name the stations, 2 to 4 hold the totals.
    ASSERT_EQ(static_cast<int>(f.lines.size()), stations + 3);
    EXPECT_EQ(f.lines[0], "Station " + doc.Stations().begin()->first + " written");
    EXPECT_EQ(f.lines[stations], std::to_string(stations) + " Station(s) successfully written to " + file);
    EXPECT_EQ(f.lines[stations + 1], "0 Station(s) NOT written.");
    EXPECT_EQ(f.lines[stations + 2], "Done with 0 errors.");
    std::string expected;
    // The file is the stations' backup texts in the order of Stations(), with nothing between,
    // before or after them.
    for (const auto& [id, station] : doc.Stations()) expected += station.BackupText();
    EXPECT_EQ(ReadAll(file), expected);

    {
      DumpModeAnswerer answers(screen.app(), {kIdDumpModeAppend, kIdDumpModeOverwrite});
      doc.ExportStationTable();
      // The first export met no file and asked nothing, so Append is the answer to this one and
      // the whole table stands in the file twice.
      EXPECT_EQ(ReadAll(file), expected + expected);
      doc.ExportStationTable();
      EXPECT_EQ(ReadAll(file), expected);
    }
  });
}

TEST_F(Transfers, StationImportIsToldOnlyWhenStored) {
  zyn::test::TempDir arc;
  in_gui([&] {
    Desk desk(arc.path());
    Screen& screen = desk.screen;
    COperatorConsoleDoc& doc = desk.doc;
    std::vector<std::string>& shown = desk.shown;
    int dialogs = 0;
    SetFileDialogObserver([&](FXFileDialog& d) {
      ++dialogs;
      AnswerFileDialog(d, arc.file("st.dat"));
    });
    MonitorState().store(zyn::service::kMonitorStopped);
    doc.ImportStationTable();
    // The stopped monitor is noticed before a file is asked for, and the refusal goes to the error
    // reporter.
    EXPECT_EQ(dialogs, 0);
    ASSERT_EQ(shown.size(), 1u);
    MonitorState().store(zyn::service::kMonitorRunning);
    // Set before the call, because the box appears while the import is still running.
    screen.AnswerBoxes({kAnswerOk});
    // The test writes no st.dat: the message and the stored row do not depend on the file's
    // contents.
    doc.ImportStationTable();
    EXPECT_EQ(dialogs, 1);
    ASSERT_EQ(screen.Boxes().size(), 1u);
    EXPECT_EQ(screen.Boxes()[0].text,
              "Restore StationTable from file: " + arc.file("st.dat") + "\n\n See Monitor-Log for details.");
    MonitorState().store(zyn::service::kMonitorStopped);
  });
  // Two imports were called but one row is there, so the refused one stored nothing.
  in_db([] { EXPECT_EQ(zyn::cmdtest::count_rows("OK"), 1); });
}

}  // namespace
}  // namespace zyn::gui::manager
