// The station table on a real display and a real database through the
// build's adapter, driven through the manager's frame as an operator drives
// it: the Edit menu's commands, the keys and the context menu of the list,
// the station dialog's controls.  Every change is checked in the database.
#include "gui/manager/stationview.h"

#include <fxkeys.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/common/ids.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/manager/mainframe.h"
#include "gui/manager/mgrstrings.h"
#include "gui/manager/monitorctl.h"
#include "gui/manager/station/stationdlg.h"
#include "gui/manager/station/stationpage.h"
#include "tests/core/cmd/cal_fixture.h"
#include "tests/gui/manager/station/station_steps.h"
#include "tests/gui/shared/records_fixture.h"
#include "tests/support/case_name.h"

namespace zyn::gui::manager {
namespace {

using zyn::gui::test::RecordsTest;
using namespace zyn::gui::manager::test;  // NOLINT: the shared steps

// The manager's frame with the document and the station table, as the
// start-up registers them.
struct Manager {
  // Keeps a reference to the display, so the Display must outlive it. The cases declare the
  // Display first, which also makes it the last to be destroyed.
  explicit Manager(Display& d) : display(d), doc("/nonexistent") {
    // Set before the view is opened, so that a load error on the way fails the test instead of
    // going unnoticed.
    doc.SetLoadReporter([](const std::string& text, int code) { ADD_FAILURE() << text << " " << code; });
    frame = new CMainFrame(d.screen.app(), &doc);
    // The first callback makes the view, the second reloads the document's stations. The second
    // captures this, so a Manager has to stay where it was constructed.
    frame->AddViewTemplate(
        kStationTemplate, [] { return std::make_unique<CStationTableView>(); }, [this] { doc.ReloadStations(); });
    InstallRecordViewCommands(frame, [] {});
    frame->create();
    frame->show(PLACEMENT_SCREEN);
    CChildFrame* child = frame->ShowView(kStationTemplate);
    // A constructor cannot use the ASSERT macros, which return from the function. It records the
    // failure and leaves view null, and each case then checks view before going on.
    EXPECT_NE(child, nullptr);
    if (child == nullptr) return;
    title = child->getTitle().text();
    child->maximize(FALSE);
    d.screen.Settle();
    view = dynamic_cast<CStationTableView*>(child->View());
  }
  // Runs while the document member and the display still exist, both of which the frame uses.
  ~Manager() { delete frame; }
  // A key on the list as the X server delivers it.
  void Key(FXuint code) const {
    // The event goes straight to the list's handler, so just the type and key code are filled in.
    // The zeroed rest means that no modifier key is held.
    FXEvent ev{};
    ev.type = SEL_KEYPRESS;
    ev.code = code;
    view->List()->handle(view->List(), FXSEL(SEL_KEYPRESS, 0), &ev);
  }
  // Searches the id column and gives -1 when the station is not shown. Sorting, adding or renaming
  // can move rows, so a result is good only until the table next changes.
  int Row(const std::string& sid) const {
    for (int r = 0; r < view->RowCount(); ++r)
      if (view->CellText(r, 0) == sid) return r;
    return -1;
  }
  // Makes sid's row current with a press of the left button on it.
  void Select(const std::string& sid) const {
    // A failed ASSERT here leaves Select but not the calling test, which would go on with the old
    // current row.
    const int row = Row(sid);
    ASSERT_GE(row, 0) << sid;
    view->LeftPress(row);
  }
  Display& display;
  COperatorConsoleDoc doc;
  // Owned by this struct and deleted in the destructor.
  CMainFrame* frame = nullptr;
  CStationTableView* view = nullptr;
  std::string title;
};

// The local station (parameter LID) with one TCP/IP receiver.
std::string StoreLocalStation() {
  const std::string lid = CStation().GetLocalSID();
  // EXPECT and not ASSERT, because the function returns a value and ASSERT works only in functions
  // returning void.
  EXPECT_FALSE(lid.empty());
  CStation local = DirectTcp(lid.c_str(), "OLOCALSTATION", 1);
  // Replaces the partner-style entry 0 with receiver 1, since the local station's receivers count
  // from 1.
  local.GetTCMap().clear();
  CTableTC tc;
  tc.SetN(1);
  tc.SetPORT(3305);
  local.GetTCMap()[1] = tc;
  CTableNK nk = local.GetNK();
  nk.m_TCReceive = 1;
  local.SetNK(nk);
  EXPECT_EQ(local.UpdateStationDB(), 0);
  return lid;
}

class StationTable : public RecordsTest {};

TEST_F(StationTable, AddShowsTheRowAndRefusesATakenIdOrOdetteId) {
  in_gui([] {
    // Stored before the Manager is made, because the table is filled when the view opens.
    ASSERT_EQ(DirectTcp("P1", "O1", 1).UpdateStationDB(), 0);
    Display d;
    Manager m(d);
    ASSERT_NE(m.view, nullptr);
    EXPECT_EQ(m.title, "Stationtable");
    ASSERT_EQ(m.view->RowCount(), 1);
    // Column 2 holds the ODETTE id and column 4 the state; column 0 is the station id and column 1
    // the comment.
    EXPECT_EQ(m.view->CellText(0, 2), "O1");
    EXPECT_EQ(m.view->CellText(0, 4), "ENABLED");
    EXPECT_EQ(m.view->List()->getHeaderSize(2), 150);
    d.screen.AnswerBoxes({kAnswerOk, kAnswerOk});
    {
      // The inner block ends the runs before the next set is made. Two sets alive at once would
      // both feed steps to the same dialog.
      DialogRuns runs(d.screen.app(), {
          [&](CStationDlg& dialog) {
            SetText(d.screen, &dialog, kStDlgId, "P1");
            SetText(d.screen, &dialog, kStDlgOdetteId, "O9");
            // Typed in the first run only. The later runs rely on the dialog keeping it across the
            // refusals.
            SetText(d.screen, dialog.SheetPages().front()->Frame(), kTcpAddress, "127.0.0.1");
            d.screen.Press(&dialog, kIdOk);  // the id is taken
          },
          [&](CStationDlg& dialog) {
            SetText(d.screen, &dialog, kStDlgId, "P2");
            // The field turns this into "O1", so a change of case does not get round the check.
            SetText(d.screen, &dialog, kStDlgOdetteId, "o1");
            d.screen.Press(&dialog, kIdOk);  // "O1" is taken
          },
          [&](CStationDlg& dialog) {
            // P2 is still in the id field from the previous run, so this run corrects the ODETTE
            // id and adds a comment.
            SetText(d.screen, &dialog, kStDlgComment, "second");
            SetText(d.screen, &dialog, kStDlgOdetteId, "O2");
            d.screen.Press(&dialog, kIdOk);
          },
      });
      // Add needs no current row, so it is enabled right after the table opens. Running it through
      // the frame's commands takes the menu's path.
      EXPECT_TRUE(m.frame->Commands().Enabled(kCmdAdd));
      (void)m.frame->Commands().Run(kCmdAdd);
      EXPECT_EQ(runs.Done(), 3u);
    }
    ASSERT_EQ(d.screen.Boxes().size(), 2u);
    EXPECT_EQ(d.screen.Boxes()[0].text, "Stationname already exists.");
    EXPECT_EQ(d.screen.Boxes()[1].text, "Odette ID already exists.");
    ASSERT_EQ(m.view->RowCount(), 2);
    // Looked up by id instead of assumed to be last, as the row's place depends on the sort order.
    const int p2 = m.Row("P2");
    ASSERT_GE(p2, 0);
    EXPECT_EQ(m.view->CellText(p2, 1), "second");
    EXPECT_EQ(m.view->CellText(p2, 2), "O2");
    EXPECT_TRUE(Exists("P2"));
    EXPECT_EQ(Read("P2").GetOdetteID(), "O2");

    // The station "ZZZ" passes the view's ODETTE-id check; the database
    // keeps ODETTE ids unique, so its refusal is what is shown.
    d.screen.AnswerBoxes({kAnswerOk});
    {
      DialogRuns runs(d.screen.app(), {
          [&](CStationDlg& dialog) {
            SetText(d.screen, &dialog, kStDlgId, "ZZZ");
            SetText(d.screen, &dialog, kStDlgOdetteId, "O1");
            SetText(d.screen, dialog.SheetPages().front()->Frame(), kTcpAddress, "127.0.0.1");
            d.screen.Press(&dialog, kIdOk);
          },
          [&](CStationDlg& dialog) { dialog.handle(&dialog, FXSEL(SEL_COMMAND, FXDialogBox::ID_CANCEL), nullptr); },
      });
      // The Insert key is the second way to Add. The first run is refused by the database, and the
      // dialog coming up again is what the second step cancels.
      m.Key(KEY_Insert);
      EXPECT_EQ(runs.Done(), 2u);
    }
    // Boxes are collected over the whole test, so the two earlier refusals count here and the new
    // one has index 2.
    ASSERT_EQ(d.screen.Boxes().size(), 3u);
    // rfind with position 0 tests for a prefix. The text after the station id is not pinned down.
    EXPECT_EQ(d.screen.Boxes()[2].text.rfind("Error 99 occured while crerating station ZZZ", 0), 0u)
        << d.screen.Boxes()[2].text;
    EXPECT_EQ(m.view->RowCount(), 2);
    // The failed insert must leave neither a row in the table nor a station in the database.
    EXPECT_FALSE(Exists("ZZZ"));
    (void)d.screen.Screenshot(m.frame, "station-table");
  });
}

TEST_F(StationTable, TheLocalRowCannotBeRemovedOrCopiedAndACopyStartsWithoutIds) {
  in_gui([] {
    // Together with PSRC this gives the two rows expected below, one that is protected and one
    // that can be copied.
    const std::string lid = StoreLocalStation();
    CStation self = DirectTcp("PSRC", "OPSRC", 1);
    CTableOP op = self.GetOP();
    (void)op.SetPSWTO("SECRET");
    (void)op.SetPSWFROM("SECRET2");
    self.SetOP(op);
    ASSERT_EQ(self.UpdateStationDB(), 0);  // routed through itself
    Display d;
    Manager m(d);
    ASSERT_NE(m.view, nullptr);
    ASSERT_EQ(m.view->RowCount(), 2);

    // No current row: the menu's row commands are grayed and say so.
    for (const int id : {kCmdEdit, kCmdRemove, kCmdCopy, kCmdRename, kCmdActivate, kCmdDisable, kCmdEnable})
      EXPECT_FALSE(m.frame->Commands().Enabled(id)) << id;
    // Calls the view directly, past the grayed menu entry, to show that the command itself also
    // refuses to run without a current row.
    d.screen.AnswerBoxes({kAnswerOk});
    (void)m.view->Command(kCmdDisable);
    ASSERT_EQ(d.screen.Boxes().size(), 1u);
    EXPECT_EQ(d.screen.Boxes()[0].text, "No station selected !");

    // The local row: Remove and Copy grayed in the menu and the context menu.
    const int local = m.Row(lid);
    ASSERT_GE(local, 0);
    EXPECT_EQ(m.view->RightPress(local), (std::array<int, 2>{kCtxStEdit, kCtxStRemove}));
    // The zeros stand between the groups of commands. Remove and Copy are listed for the local row
    // too; they are disabled, not left out.
    EXPECT_EQ(m.view->ContextMenu(local), (std::vector<int>{kCtxStEdit, kCtxStRemove, kCtxStCopy, kCtxStRename, 0, kCtxStActivate, 0,
                                                            kCtxStDisable, kCtxStEnable}));
    // The right press has made the local row current, and the checks that follow depend on it.
    EXPECT_EQ(m.view->CurrentRow(), local);
    // Context menu and main menu use different ids for the same commands, so both sets are checked
    // for the local row.
    EXPECT_FALSE(m.view->Enabled(kCtxStRemove));
    EXPECT_FALSE(m.view->Enabled(kCtxStCopy));
    EXPECT_TRUE(m.view->Enabled(kCtxStEdit));
    EXPECT_TRUE(m.view->Enabled(kCtxStRename));
    EXPECT_TRUE(m.frame->Commands().Enabled(kCmdRename));
    EXPECT_FALSE(m.frame->Commands().Enabled(kCmdRemove));
    EXPECT_FALSE(m.frame->Commands().Enabled(kCmdCopy));
    EXPECT_TRUE(m.frame->Commands().Enabled(kCmdEdit));
    d.screen.AnswerBoxes({kAnswerOk});
    // The key is not stopped by the grayed menu entry, so the removal has to refuse the local
    // station itself and say why.
    m.Key(KEY_Delete);
    ASSERT_EQ(d.screen.Boxes().size(), 2u);
    EXPECT_EQ(d.screen.Boxes()[1].text, "You can't delete local station.");
    EXPECT_TRUE(Exists(lid.c_str()));
    // A press on empty space keeps the row and offers Add, Export, Import.
    EXPECT_EQ(m.view->ContextMenu(-1), (std::vector<int>{kCtxStAdd, kCtxStExport, kCtxStImport}));
    (void)m.view->RightPress(-1);
    EXPECT_EQ(m.view->CurrentRow(), local);

    // Copy of the partner: ids and passwords empty, the neighbour emptied.
    m.Select("PSRC");
    // The same command was disabled on the local row a moment ago, so its state follows the
    // current row.
    EXPECT_TRUE(m.frame->Commands().Enabled(kCmdCopy));
    {
      DialogRuns runs(d.screen.app(), {[&](CStationDlg& dialog) {
        d.screen.Settle();
        for (const int id : {kStDlgId, kStDlgOdetteId, kStDlgSendPassword, kStDlgReceivePassword})
          EXPECT_EQ(dynamic_cast<FXTextField*>(d.screen.Find(&dialog, id))->getText(), "") << id;
        SetText(d.screen, &dialog, kStDlgId, "PCOPY");
        SetText(d.screen, &dialog, kStDlgOdetteId, "OPCOPY");
        d.screen.Press(&dialog, kIdOk);
      }});
      (void)m.frame->Commands().Run(kCmdCopy);
      EXPECT_EQ(runs.Done(), 1u);
    }
    EXPECT_EQ(m.view->RowCount(), 3);
    ASSERT_GE(m.Row("PCOPY"), 0);
    const CStation copy = Read("PCOPY");
    // The source has a password, so an empty one here shows that it was not carried over unseen
    // behind the blank field.
    EXPECT_EQ(copy.GetOP().GetPSWTO(), "");
    EXPECT_EQ(copy.GetRT().GetSIDNEIGHB(), "PCOPY");  // the emptied neighbour is the station itself again
    ASSERT_EQ(copy.GetTCMap().size(), 1u);
    EXPECT_EQ(copy.GetTCMap().begin()->second.GetINADDR(), "127.0.0.1");
  });
}

TEST_F(StationTable, RenameFromTheContextMenuShowsTheRowUnderItsNewId) {
  in_gui([] {
    for (const char* sid : {"PA", "PB"}) ASSERT_EQ(DirectTcp(sid, (std::string("O") + sid).c_str(), 1).UpdateStationDB(), 0);
    Display d;
    Manager m(d);
    ASSERT_NE(m.view, nullptr);
    (void)m.view->RightPress(m.Row("PA"));
    EXPECT_TRUE(m.view->Enabled(kCtxStRename));
    {
      // Must exist before the command runs: the command blocks in the rename dialog until this
      // object has typed the new id and pressed OK.
      RenameRuns runs(&d.screen, {"PZ"});
      EXPECT_TRUE(m.view->Command(kCtxStRename));
    }
    EXPECT_TRUE(d.screen.Boxes().empty());
    EXPECT_EQ(m.Row("PA"), -1);
    ASSERT_GE(m.Row("PZ"), 0);
    // The selection follows the station, not the row number. PZ sorts after PB where PA came
    // before it, so the row is looked up afresh.
    EXPECT_EQ(m.view->CurrentRow(), m.Row("PZ"));
    // Renaming changes the station id alone; the ODETTE id is still the one made from the old
    // name.
    EXPECT_EQ(m.view->CellText(m.Row("PZ"), 2), "OPA");
    EXPECT_FALSE(Exists("PA"));
  });
}

TEST_F(StationTable, RemoveAsksAndSelectsTheNewLastRow) {
  in_gui([] {
    for (const char* sid : {"PA", "PB", "PC"}) ASSERT_EQ(DirectTcp(sid, (std::string("O") + sid).c_str(), 1).UpdateStationDB(), 0);
    Display d;
    Manager m(d);
    ASSERT_NE(m.view, nullptr);
    ASSERT_EQ(m.view->RowCount(), 3);
    // The End key makes the last row current, which is PC at index 2.
    m.Key(KEY_End);
    EXPECT_EQ(m.view->CurrentRow(), 2);
    d.screen.AnswerBoxes({kAnswerNo, kAnswerYes});
    (void)m.frame->Commands().Run(kCmdRemove);  // No
    // After the first answer, No, the station must still be stored. The second Run then asks again
    // for the same row.
    EXPECT_TRUE(Exists("PC"));
    (void)m.frame->Commands().Run(kCmdRemove);
    ASSERT_EQ(d.screen.Boxes().size(), 2u);
    EXPECT_EQ(d.screen.Boxes()[1].text, "Do you really want to delete station PC ?");
    EXPECT_FALSE(Exists("PC"));
    EXPECT_EQ(m.view->RowCount(), 2);
    // Row 2 no longer exists, so the selection falls back to index 1, the new last row, instead of
    // being lost.
    EXPECT_EQ(m.view->CurrentRow(), 1);
    // The document has to drop the station as well, or the next refill from it would bring the row
    // back.
    EXPECT_EQ(m.doc.Stations().count("PC"), 0u);
  });
}

// Activate, Disable and Enable by the monitor's state.
struct SuspendCase {
  const char* name;
  int command;
  // Running, stopped, or a value that is neither, which counts as changing.
  int monitor;                // the monitor state
  int16_t flag_before;        // the stored suspend flag
  const char* stored_command;  // the operator command stored, or null
  int16_t flag_stored;        // the suspend flag in the database afterwards
  const char* state_shown;    // the State column afterwards
  bool told;                  // a message that the monitor changes state
};

class StationSuspend : public RecordsTest, public ::testing::WithParamInterface<SuspendCase> {};

TEST_P(StationSuspend, StoresTheCommandOrRewritesTheStationByTheMonitorState) {
  const SuspendCase c = GetParam();
  in_gui([c] {
    CStation p1 = DirectTcp("P1", "O1", 1);
    (void)p1.SetSuspendFlag(c.flag_before);
    ASSERT_EQ(p1.UpdateStationDB(), 0);
    Display d;
    Manager m(d);
    ASSERT_NE(m.view, nullptr);
    // Set once the frame is up and before the command runs, since the command decides by this
    // value what to do.
    MonitorState().store(c.monitor);
    // Makes P1 the current row; without one the command would just report that no station is
    // selected.
    m.Key(KEY_Home);
    EXPECT_EQ(m.view->CurrentRow(), 0);
    if (c.told) d.screen.AnswerBoxes({kAnswerOk});
    // Enabled in every case, even while the monitor changes state. The refusal comes from running
    // the command, not from the menu.
    EXPECT_TRUE(m.frame->Commands().Enabled(c.command));
    (void)m.frame->Commands().Run(c.command);
    EXPECT_EQ(d.screen.Boxes().size(), c.told ? 1u : 0u);
    if (c.told && !d.screen.Boxes().empty()) {
      EXPECT_EQ(d.screen.Boxes()[0].text, Str(kStrStMonitorChanging));
    }
    // The shown state can differ from the stored flag. In disable_running the column reads
    // DISABLED while the database still holds 0, because the change is left to the stored operator
    // command.
    EXPECT_EQ(m.view->CellText(0, 4), c.state_shown);
    EXPECT_EQ(Read("P1").GetSuspendFlag(), c.flag_stored);
    // Puts the shared state back to stopped after the case.
    MonitorState().store(zyn::service::kMonitorStopped);
  });
  // Checked after the GUI part has ended, against what it left in the database.
  in_db([c] {
    if (c.stored_command == nullptr) {
      EXPECT_EQ(zyn::cmdtest::count_rows("OK"), 0);
      return;
    }
    std::string quoted;
    // Doubles each single quote so that the text can stand inside an SQL literal: SID='P1' becomes
    // SID=''P1''.
    for (const char* p = c.stored_command; *p != '\0'; ++p) quoted += *p == '\'' ? std::string("''") : std::string(1, *p);
    // One row in total and one row with this text together mean that this command was stored and
    // no other.
    EXPECT_EQ(zyn::cmdtest::count_rows("OK"), 1);
    EXPECT_EQ(zyn::cmdtest::count_rows("OK", "TEXTOK = '" + quoted + "'"), 1) << c.stored_command;
  });
}

constexpr int kRunning = zyn::service::kMonitorRunning;
constexpr int kStopped = zyn::service::kMonitorStopped;
// Any state other than running and stopped would do for the two changing cases.
constexpr int kChanging = -1;

// Activate stores its command whether the monitor runs or not. Disable and Enable store a command
// while it runs and leave the flag alone; while it is stopped they write the flag directly, 0 to 1
// or 1 to 0. During a change they do neither and show a message.
INSTANTIATE_TEST_SUITE_P(
    States, StationSuspend,
    ::testing::Values(
        SuspendCase{"activate_running", kCmdActivate, kRunning, 0, "ACTIVATE SID='P1'", 0, "ENABLED", false},
        SuspendCase{"activate_stopped", kCmdActivate, kStopped, 0, "ACTIVATE SID='P1'", 0, "ENABLED", false},
        SuspendCase{"disable_running", kCmdDisable, kRunning, 0, "HOLDCMD SID='P1'", 0, "DISABLED", false},
        SuspendCase{"enable_running", kCmdEnable, kRunning, 1, "FREECMD SID='P1'", 1, "ENABLED", false},
        SuspendCase{"disable_stopped", kCmdDisable, kStopped, 0, nullptr, 1, "DISABLED", false},
        SuspendCase{"enable_stopped", kCmdEnable, kStopped, 1, nullptr, 0, "ENABLED", false},
        SuspendCase{"disable_changing", kCmdDisable, kChanging, 0, nullptr, 0, "ENABLED", true},
        SuspendCase{"enable_changing", kCmdEnable, kChanging, 1, nullptr, 1, "DISABLED", true}),
    zyn::test::NamedCase());

TEST_F(StationTable, RowsFollowTheSortOrderAndAClickedHeader) {
  in_gui([] {
    for (const char* sid : {"PA", "PB", "PC"}) {
      // PB alone is suspended. It is in the middle by id, so coming first can only be the effect
      // of sorting by state.
      CStation s = DirectTcp(sid, (std::string("O") + sid).c_str(), 1);
      (void)s.SetSuspendFlag(std::string(sid) == "PB" ? 1 : 0);
      ASSERT_EQ(s.UpdateStationDB(), 0);
    }
    Display d;
    Manager m(d);
    ASSERT_NE(m.view, nullptr);
    // Reads one column from top to bottom as the view shows it, so the checks see the order on
    // screen and not the document's.
    const auto column = [&](int c) {
      std::vector<std::string> out;
      for (int r = 0; r < m.view->RowCount(); ++r) out.push_back(m.view->CellText(r, c));
      return out;
    };
    // Before an order is set, the rows stand by station id.
    EXPECT_EQ(column(0), (std::vector<std::string>{"PA", "PB", "PC"}));
    // Disabled stations first.
    ASSERT_TRUE(m.doc.SetStationSortOrder(4));
    (void)m.frame->Commands().Run(kCmdUpdate);
    // Setting the order is followed by the Update command, which refills the table. Only the first
    // row is checked by id, as PA and PC have the same state.
    EXPECT_EQ(column(0).front(), "PB");
    EXPECT_EQ(column(4), (std::vector<std::string>{"DISABLED", "ENABLED", "ENABLED"}));
    // A header click sorts by its column; the next refill by the order again.
    FXHeader* header = m.view->List()->getHeader();
    // Sends the header's target the message a click would cause. The pointer argument carries the
    // column index 0 itself, not an address.
    header->getTarget()->handle(header, FXSEL(SEL_COMMAND, header->getSelector()),
                                reinterpret_cast<void*>(static_cast<FXival>(0)));
    EXPECT_EQ(column(0), (std::vector<std::string>{"PA", "PB", "PC"}));
    // F5 refills the table, and PB is first again: the click sorted the rows shown but did not
    // replace the document's order.
    m.Key(KEY_F5);
    EXPECT_EQ(column(0).front(), "PB");
  });
}

}  // namespace
}  // namespace zyn::gui::manager
