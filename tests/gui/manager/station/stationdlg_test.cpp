// The station dialog on a real display and a real database through the
// build's adapter: stations typed into the dialog and stored through the
// document read back as typed; pages are inserted, removed and renumbered;
// the local station's receivers stay consistent with the partners that
// use them; refused input keeps the dialog open and stores nothing.
#include "gui/manager/station/stationdlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "gui/common/ids.h"
#include "gui/common/msgbox.h"
#include "gui/manager/document.h"
#include "gui/manager/mgrstrings.h"
#include "gui/manager/station/odettedlg.h"
#include "gui/shared/opercmd.h"
#include "tests/gui/shared/records_fixture.h"
#include "tests/gui/manager/station/station_steps.h"
#include "tests/gui/support/gui_driver.h"
#include "tests/support/case_name.h"

namespace zyn::gui::manager {
namespace {

using zyn::gui::test::RecordsTest;

using namespace zyn::gui::manager::test;  // NOLINT: the shared steps

// Adds nothing to RecordsTest. Each case runs inside in_gui and makes its Display there, because
// the display has to belong to the child process.
class StationDialog : public RecordsTest {};

TEST_F(StationDialog, ANewPartnerTypedIntoTheDialogIsStoredAsTyped) {
  in_gui([] {
    Display d;
    COperatorConsoleDoc doc("/nonexistent");
    // Starts at a value EditStation is not expected to return: these tests see 1 after a stored
    // station and 0 after a cancelled dialog, so -1 at the end means the call never came back.
    int result = -1;
    d.screen.RunModal([&] { return result = EditStation(d.owner, doc, StationEdit::kNew, CStation()); }, [&] {
      // EditStation makes the dialog itself, so the driving callback gets hold of it as the
      // application's modal window. The cast gives null if something else is modal.
      auto* dialog = dynamic_cast<CStationDlg*>(d.screen.app()->getModalWindow());
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(std::string(dialog->getTitle().text()), "Properties for Station  (Remote Station)");
      EXPECT_TRUE(d.screen.Find(dialog, kStDlgId)->isEnabled());
      EXPECT_EQ(Titles(*dialog), std::vector<std::string>{"TCP/IP [0]"});
      // The connection list follows the sheet: one entry for the page a new station starts with,
      // and Routing as the choice that needs no line page.
      EXPECT_EQ(Items(d.screen.Find(dialog, kStDlgConnection)), (std::vector<std::string>{"TCP/IP [0]", "Routing"}));
      // Tests a single bit of the style flags, the one that makes a text field hide what is typed.
      EXPECT_NE(dynamic_cast<FXTextField*>(d.screen.Find(dialog, kStDlgSendPassword))->getTextStyle() & TEXTFIELD_PASSWD, 0u);
      SetText(d.screen, dialog, kStDlgId, "p1");  // upper-cased as typed
      SetText(d.screen, dialog, kStDlgComment, "Partner one");
      SetText(d.screen, dialog, kStDlgOdetteId, "op1odette");
      SetText(d.screen, dialog, kStDlgSendPassword, "SEND1");
      SetText(d.screen, dialog, kStDlgReceivePassword, "RECV1");
      FXWindow* page = dialog->SheetPages().front()->Frame();
      // The last page stays.
      d.screen.Press(page, kPageRemove);
      (void)d.screen.RunUntil([] { return false; }, 100);
      // The wait above has a condition that cannot come true, so it runs out its full time and
      // gives a removal that follows the button press a chance to happen. Checking straight after
      // the press would prove nothing.
      EXPECT_EQ(Titles(*dialog), std::vector<std::string>{"TCP/IP [0]"});
      EXPECT_EQ(dynamic_cast<FXTextField*>(d.screen.Find(page, kTcpPort))->getText(), "3305");
      EXPECT_FALSE(d.screen.Find(page, kTcpStart)->shown());  // a partner has no receivers to start
      // The blanks around the address are deliberate: the stored value is compared without them
      // further down, so trimming on the way to the database is covered too.
      SetText(d.screen, page, kTcpAddress, "  partner.example  ");
      (void)d.screen.Screenshot(dialog, "new-partner");
      d.screen.Press(dialog, kIdOk);
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(d.screen.Boxes().empty());
    // Reads the station back from the database instead of asking the dialog. The id was typed as
    // "p1" and is looked up as "P1"; the ODETTE id changes case in the same way, while the comment
    // keeps its own.
    const CStation s = Read("P1");
    EXPECT_EQ(s.GetST().GetNETID(), "P1");
    EXPECT_EQ(s.GetStationName(), "Partner one");
    EXPECT_EQ(s.GetOdetteID(), "OP1ODETTE");
    EXPECT_EQ(s.GetOP().GetPSWTO(), "SEND1");
    EXPECT_EQ(s.GetOP().GetPSWFROM(), "RECV1");
    EXPECT_EQ(s.GetNK().GetPROTOCOL(), "T");
    // A station reached directly is stored as its own neighbour; nothing was typed for this value.
    EXPECT_EQ(s.GetRT().GetSIDNEIGHB(), "P1");
    ASSERT_EQ(s.GetTCMap().size(), 1u);
    const CTableTC& tc = s.GetTCMap().begin()->second;
    EXPECT_EQ(tc.GetINADDR(), "partner.example");
    EXPECT_EQ(tc.GetPORT(), 3305);
    // No receiver was picked in the dialog, so 1 is what a new partner's TCP/IP row gets by
    // itself.
    EXPECT_EQ(tc.GetRCV_N(), 1);
  });
}

TEST_F(StationDialog, ACopyStartsWithoutIdsAndPasswordsAndRefusesATakenIdOrOdetteId) {
  in_gui([] {
    // The source needs both ids stored, since the copy is later given each of them to provoke a
    // refusal.
    CStation source = DirectTcp("PSRC", "OPSRC", 1);
    CTableOP op = source.GetOP();
    (void)op.SetPSWTO("SECRET");
    (void)op.SetEERP_OUT("NEVER");
    // GetOP's result was changed as a local copy, so the new values reach the station only through
    // this call.
    source.SetOP(op);
    ASSERT_EQ(source.UpdateStationDB(), 0);
    Display d;
    COperatorConsoleDoc doc("/nonexistent");
    // Loaded after PSRC was stored, so that the document's stations include it when the dialog is
    // tried with its ids.
    doc.LoadStations();
    // One answer for each of the two refusals. They are queued up front because the boxes come up
    // between dialog runs, while EditStation is blocking.
    d.screen.AnswerBoxes({MBOX_CLICKED_OK, MBOX_CLICKED_OK});
    // Has to exist before EditStation is called: that call returns only when the last run has
    // ended, and until then the steps are driven from the application's chores.
    DialogRuns runs(d.screen.app(), {
        [&](CStationDlg& dialog) {
          d.screen.Settle();
          for (const int id : {kStDlgId, kStDlgOdetteId, kStDlgSendPassword, kStDlgReceivePassword})
            EXPECT_EQ(dynamic_cast<FXTextField*>(d.screen.Find(&dialog, id))->getText(), "") << id;
          // Blank ids do not mean a blank station: the source's line page is there from the start.
          EXPECT_EQ(Titles(dialog), std::vector<std::string>{"TCP/IP [0]"});
          SetText(d.screen, &dialog, kStDlgId, "PSRC");
          SetText(d.screen, &dialog, kStDlgOdetteId, "OPSRC");
          d.screen.Press(&dialog, kIdOk);  // the id is taken
        },
        [&](CStationDlg& dialog) {
          // Only the id is retyped. OPSRC is still in its field from the run before, and that is
          // what brings up the second box. The first run had both values taken but reported just
          // the name, so the name is checked first.
          SetText(d.screen, &dialog, kStDlgId, "PCOPY");
          d.screen.Press(&dialog, kIdOk);  // the ODETTE id is taken
        },
        [&](CStationDlg& dialog) {
          SetText(d.screen, &dialog, kStDlgOdetteId, "opcopy");
          d.screen.Press(&dialog, kIdOk);
        },
    });
    const int result = EditStation(d.owner, doc, StationEdit::kCopy, Read("PSRC"));
    // Proves that no step was skipped; a run beyond the third would already have failed inside
    // DialogRuns.
    EXPECT_EQ(runs.Done(), 3u);
    EXPECT_EQ(result, 1);
    ASSERT_EQ(d.screen.Boxes().size(), 2u);
    EXPECT_EQ(d.screen.Boxes()[0].text, "Stationname already exists.");
    EXPECT_EQ(d.screen.Boxes()[1].text, "Odette ID already exists.");
    const CStation copy = Read("PCOPY");
    EXPECT_EQ(copy.GetOdetteID(), "OPCOPY");
    EXPECT_EQ(copy.GetOP().GetPSWTO(), "");
    EXPECT_EQ(copy.GetOP().GetEERP_OUT(), "NEVER");  // the other OP values are taken over
    // The source's neighbour was PSRC. Had it been carried over, the copy would be routed through
    // the station it was copied from.
    EXPECT_EQ(copy.GetRT().GetSIDNEIGHB(), "PCOPY");
    ASSERT_EQ(copy.GetTCMap().size(), 1u);
    EXPECT_EQ(copy.GetTCMap().begin()->second.GetINADDR(), "127.0.0.1");
    // The source keeps its own ODETTE id, so storing the copy did not write over it.
    EXPECT_EQ(Read("PSRC").GetOdetteID(), "OPSRC");
  });
}

// The line kinds a partner is stored with, by its pages and connection.
struct ProtocolCase {
  const char* name;
  bool add_x25;        // an X.25 page beside the TCP/IP page
  bool make_virtual;   // "Virtual" checked
  bool choose_lu;      // the LU 6.2 page filled and chosen
  // Main line kind and priority expected in the database. They are not compared for a virtual
  // station.
  const char* protocol;
  int priority;
  // A blank stands for no alternative line kind; alt_priority is then not looked at.
  const char* alt_protocol;
  int alt_priority;
  // Expected station type: "V" once Virtual is checked, "R" for the other partners here.
  const char* sidtyp;
  size_t xp_rows;
};

class StationProtocol : public RecordsTest, public ::testing::WithParamInterface<ProtocolCase> {};

TEST_P(StationProtocol, IsStoredByThePagesAndTheChosenConnection) {
  const ProtocolCase c = GetParam();
  in_gui([c] {
    if (c.choose_lu) {
      // With SNARCV stored as 1, the dialog is expected to bring an LU 6.2 page of its own: the
      // case looks the page up by title and never inserts it. The parameter must be in the
      // database before the dialog is made.
      CParms sna("SNARCV");
      ASSERT_EQ(sna.SetValue("1"), 0);
      ASSERT_EQ(sna.WriteParmIntoDB(), 0);
    }
    Display d;
    COperatorConsoleDoc doc("/nonexistent");
    CStation start = DirectTcp("PX", "OPX", 1);
    // Two different priorities, 30 for the main line kind and 20 for the alternative, so that a
    // swap between them shows up in the stored values.
    CTableNK nk = start.GetNK();
    nk.SetPRIORITY(30);
    nk.m_AltPRIORITY = 20;
    start.SetNK(nk);
    ASSERT_EQ(start.UpdateStationDB(), 0);
    int result = -1;
    d.screen.RunModal([&] { return result = EditStation(d.owner, doc, StationEdit::kChange, Read("PX")); }, [&] {
      auto* dialog = dynamic_cast<CStationDlg*>(d.screen.app()->getModalWindow());
      ASSERT_NE(dialog, nullptr);
      // The id is fixed while an existing station is changed; for a new one the same field is
      // enabled.
      EXPECT_FALSE(d.screen.Find(dialog, kStDlgId)->isEnabled());
      if (c.add_x25) {
        // Inserting a page also makes it the active one, so the address on the next line goes to
        // the new X.25 page and not to the TCP/IP page.
        d.screen.Press(dialog, kStDlgInsertX25);
        SetText(d.screen, dialog->ActivePage()->Frame(), kX25Address, "4711");
      }
      if (c.choose_lu) {
        CStationPage* lu = PageTitled(*dialog, "LU 6.2");
        ASSERT_NE(lu, nullptr);
        ShowPage(*dialog, lu);
        // Typed in lower case; the LU name is expected back as "LU1".
        for (const auto& [id, text] : std::vector<std::pair<int, const char*>>{
                 {kLuName, "lu1"}, {kLuTpName, "tp1"}, {kLuNetId, "net1"}, {kLuMode, "mode1"}})
          SetText(d.screen, lu->Frame(), id, text);
        Choose(d.screen, dialog, kStDlgConnection, "LU 6.2");
      }
      if (c.make_virtual) {
        // Comes after the X.25 step on purpose. In the virtual case the sheet holds two pages by
        // now, and checking the box has to clear both.
        Check(d.screen, dialog, kStDlgVirtual, true);
        EXPECT_TRUE(dialog->SheetPages().empty());
        EXPECT_FALSE(d.screen.Find(dialog, kStDlgConnection)->isEnabled());
        EXPECT_FALSE(d.screen.Find(dialog, kStDlgSendPassword)->isEnabled());
      }
      d.screen.Press(dialog, kIdOk);
    });
    ASSERT_EQ(result, 1);
    const CStation s = Read("PX");
    EXPECT_EQ(s.GetStationType(), c.sidtyp);
    EXPECT_EQ(s.GetXPMap().size(), c.xp_rows);
    // Leaves just the in_gui callback. The empty protocol and zero priority in the virtual case's
    // row are placeholders that no check reads.
    if (c.make_virtual) return;  // a virtual station keeps no line kinds
    EXPECT_EQ(s.GetNK().GetPROTOCOL(), c.protocol);
    EXPECT_EQ(s.GetNK().GetPRIORITY(), c.priority);
    EXPECT_EQ(std::string(s.GetNK().m_AltPROTOCOL), c.alt_protocol);
    if (c.alt_protocol[0] != ' ') {
      EXPECT_EQ(s.GetNK().m_AltPRIORITY, c.alt_priority);
    }
    if (c.choose_lu) {
      EXPECT_EQ(s.GetLU().GetLUNAME(), "LU1");
    }
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StationProtocol,
    ::testing::Values(ProtocolCase{"TcpAndX25SwapToTheLowerPriority", true, false, false, "X", 20, "T", 30, "R", 1},
                      ProtocolCase{"TcpOnly", false, false, false, "T", 30, " ", 0, "R", 0},
                      ProtocolCase{"VirtualKeepsNoXPRows", true, true, false, "", 0, " ", 0, "V", 0},
                      ProtocolCase{"LuChosenForAPartner", false, false, true, "L", 30, " ", 0, "R", 0}),
    zyn::test::NamedCase());

TEST_F(StationDialog, PagesAreInsertedAfterTheHighestNumberAndRenumberedOnRemoval) {
  in_gui([] {
    Display d;
    CStation start = DirectTcp("PAGES", "OPAGES", 1);
    // The link decides the kind of page: row 1 is shown as ISDN and row 2 as XOT. Their numbers
    // follow on from TCP/IP row 0.
    for (int n : {1, 2}) {
      CTableXP xp;
      xp.SetN(n);
      (void)xp.SetLINK(n == 1 ? "CAPI2A0" : "XOTI");
      start.GetXPMap()[n] = xp;
    }
    // Stored before the dialog is made, so that the route page can offer it as a neighbour.
    ASSERT_EQ(DirectTcp("OTHER", "OOTHER", 1).UpdateStationDB(), 0);
    // Driven directly instead of through EditStation, so that its pages can be handled by call and
    // its station read after the modal run has ended.
    CStationDlg dialog(d.owner);
    dialog.SetStation(start, 0);
    d.screen.RunModal([&] { return dialog.Execute(); }, [&] {
      EXPECT_EQ(Titles(dialog), (std::vector<std::string>{"TCP/IP [0]", "ISDN [1]", "XOT [2]"}));
      // The highest number is 2 here, so the two presses give 3 and then 4, and the later page
      // becomes the active one.
      d.screen.Press(&dialog, kStDlgInsertX25);
      d.screen.Press(&dialog, kStDlgInsertX25);
      EXPECT_EQ(Titles(dialog),
                (std::vector<std::string>{"TCP/IP [0]", "ISDN [1]", "XOT [2]", "X.25 [3]", "X.25 [4]"}));
      EXPECT_EQ(dialog.ActivePage()->Title(), "X.25 [4]");
      RemovePage(d.screen, dialog, "X.25 [3]");
      // TCP/IP keeps its 0, while the ISDN, XOT and X.25 pages are counted from 0 as a series of
      // their own: 1 becomes 0, 2 becomes 1 and 4 becomes 2. A number alone therefore does not
      // identify a page; the title does.
      EXPECT_EQ(Titles(dialog), (std::vector<std::string>{"TCP/IP [0]", "ISDN [0]", "XOT [1]", "X.25 [2]"}));
      // One screenshot of each page kind.
      d.screen.Press(&dialog, kStDlgInsertTcp);
      dialog.InsertPage(kPageLu);
      // Routing replaces the direct line: the buttons for inserting a TCP/IP page and for the
      // connection's advanced settings are off until a line is chosen again.
      Choose(d.screen, &dialog, kStDlgConnection, "Routing");
      EXPECT_EQ(dialog.ConnectionType(), kConnRouting);
      EXPECT_FALSE(d.screen.Find(&dialog, kStDlgInsertTcp)->isEnabled());
      EXPECT_FALSE(d.screen.Find(&dialog, kStDlgConnectionAdvanced)->isEnabled());
      for (size_t i = 0; i < dialog.SheetPages().size(); ++i) {
        dialog.Sheet()->setCurrent(static_cast<FXint>(i));
        std::string name = dialog.SheetPages()[i]->Title();
        // Turns the title into a plain screenshot name: "TCP/IP [0]" becomes "TCP-IP--0-". The
        // cast in the test is needed because isalnum is undefined for negative char values.
        for (char& ch : name)
          if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '-';
        (void)d.screen.Screenshot(&dialog, "page-" + name);
      }
      // Picks a neighbour other than the station before going back to a direct line. Without that,
      // the last check could not tell a dropped route from one that was never set.
      Choose(d.screen, PageTitled(dialog, "Route")->Frame(), kRouteNeighbour, "OTHER");
      Choose(d.screen, &dialog, kStDlgConnection, "TCP/IP [0]");
      // The route page has left; the TCP/IP page came after the highest number, which the removal made 1.
      EXPECT_EQ(Titles(dialog), (std::vector<std::string>{"TCP/IP [0]", "ISDN [0]", "XOT [1]", "X.25 [2]",
                                                          "TCP/IP [2]", "LU 6.2"}));
      EXPECT_TRUE(d.screen.Find(&dialog, kStDlgInsertTcp)->isEnabled());
      d.screen.Press(&dialog, kIdOk);
    });
    // Reached directly again: the station is its own neighbour, whatever the route page's list shows.
    EXPECT_EQ(dialog.GetStation().GetRT().GetSIDNEIGHB(), "PAGES");
  });
}

// The local station with TCP/IP receivers 1 to 3 and a partner on receiver 3.
struct ReceiverCase {
  const char* name;
  // The page's title as it stands before the removal renumbers anything.
  const char* removed;
  // Also decides how the dialog is left: Cancel after a refusal, OK after a removal.
  bool refused;
  int partner_rcv;  // after the local station was stored
};

class LocalReceivers : public RecordsTest, public ::testing::WithParamInterface<ReceiverCase> {};

TEST_P(LocalReceivers, FollowTheRemovalOrRefuseIt) {
  const ReceiverCase c = GetParam();
  in_gui([c] {
    Display d;
    // The local station is the one whose id this call returns; a station stored under another id
    // would be opened as a partner.
    const std::string lid = CStation().GetLocalSID();
    ASSERT_FALSE(lid.empty());
    CStation local = DirectTcp(lid.c_str(), "OLOCALSTATION", 1);
    // DirectTcp fills entry 0, as a partner has it. The local station's receivers count from 1.
    local.GetTCMap().clear();
    for (int n = 1; n <= 3; ++n) {
      CTableTC tc;
      tc.SetN(n);
      // Receivers 1 to 3 get ports 3305 to 3307. The port stays with its receiver when numbers
      // change, so it later tells which one was removed.
      tc.SetPORT(static_cast<int16_t>(3304 + n));
      local.GetTCMap()[n] = tc;
    }
    CTableNK nk = local.GetNK();
    nk.m_TCReceive = 1;
    local.SetNK(nk);
    ASSERT_EQ(local.UpdateStationDB(), 0);
    ASSERT_EQ(DirectTcp("PARTNER", "OPARTNER", 3).UpdateStationDB(), 0);
    COperatorConsoleDoc doc("/nonexistent");
    if (c.refused) d.screen.AnswerBoxes({MBOX_CLICKED_OK});
    int result = -1;
    d.screen.RunModal(
        [&] { return result = EditStation(d.owner, doc, StationEdit::kChange, Read(lid.c_str())); }, [&] {
          auto* dialog = dynamic_cast<CStationDlg*>(d.screen.app()->getModalWindow());
          ASSERT_NE(dialog, nullptr);
          EXPECT_EQ(std::string(dialog->getTitle().text()), "Properties for Station " + lid + " (Local Station)");
          EXPECT_EQ(dynamic_cast<FXLabel*>(d.screen.Find(dialog, kStDlgConnectionLabel))->getText(), "Selftest via:");
          EXPECT_FALSE(d.screen.Find(dialog, kStDlgSendPassword)->shown());
          EXPECT_FALSE(d.screen.Find(dialog, kStDlgVirtual)->shown());
          EXPECT_EQ(Titles(*dialog), (std::vector<std::string>{"TCP/IP [1]", "TCP/IP [2]", "TCP/IP [3]"}));
          const auto items = Items(d.screen.Find(dialog, kStDlgConnection));
          // The local station cannot be reached through another one, so its list holds lines only.
          EXPECT_EQ(std::count(items.begin(), items.end(), "Routing"), 0);
          // Works for both outcomes, because RemovePage stops waiting as soon as either the page
          // count or the number of boxes changes.
          RemovePage(d.screen, *dialog, c.removed);
          if (c.refused) {
            EXPECT_EQ(Titles(*dialog).size(), 3u);
            d.screen.Press(dialog, kIdCancel);
          } else {
            EXPECT_EQ(Titles(*dialog), (std::vector<std::string>{"TCP/IP [1]", "TCP/IP [2]"}));
            d.screen.Press(dialog, kIdOk);
          }
        });
    if (c.refused) {
      ASSERT_EQ(d.screen.Boxes().size(), 1u);
      EXPECT_EQ(d.screen.Boxes()[0].text, "Can't delete receiver. It's already used by station PARTNER.");
      EXPECT_EQ(d.screen.Boxes()[0].icon, BoxIcon::kError);
      EXPECT_EQ(result, 0);
      EXPECT_EQ(Read(lid.c_str()).GetTCMap().size(), 3u);
    } else {
      EXPECT_EQ(result, 1);
      const CStation stored = Read(lid.c_str());
      ASSERT_EQ(stored.GetTCMap().size(), 2u);
      EXPECT_EQ(stored.GetTCMap().begin()->second.GetPORT(), 3305);
      // 3306 is gone and the former receiver 3 has moved up with its port 3307. The size check
      // before it makes sure that first and last are two different entries.
      EXPECT_EQ(stored.GetTCMap().rbegin()->second.GetPORT(), 3307);
    }
    // The partner was never opened, yet its stored receiver must follow: from 3 to 2 after the
    // removal, and still 3 after the refusal.
    EXPECT_EQ(Read("PARTNER").GetTCMap().begin()->second.GetRCV_N(), c.partner_rcv);
  });
}

// The partner uses receiver 3. Removing 2 shifts 3 down to 2 and the partner along with it;
// removing 3 itself would leave the partner without a receiver.
INSTANTIATE_TEST_SUITE_P(Cases, LocalReceivers,
                         ::testing::Values(ReceiverCase{"RemovingAReceiverBelowRenumbersThePartner", "TCP/IP [2]", false, 2},
                                           ReceiverCase{"RemovingTheReceiverInUseIsRefused", "TCP/IP [3]", true, 3}),
                         zyn::test::NamedCase());

// Input the station refuses: a message, the dialog stays, nothing stored.
struct BadInputCase {
  const char* name;
  bool on_page;  // the TCP/IP page's control, else the dialog's
  int id;
  std::string text;
  // Enough of the message to show which field was refused; the full wording is not checked.
  const char* message_part;
};

class StationBadInput : public RecordsTest, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(StationBadInput, ShowsAMessageKeepsTheDialogAndStoresNothing) {
  const BadInputCase c = GetParam();
  in_gui([c] {
    Display d;
    COperatorConsoleDoc doc("/nonexistent");
    d.screen.AnswerBoxes({MBOX_CLICKED_OK});
    int result = -1;
    d.screen.RunModal([&] { return result = EditStation(d.owner, doc, StationEdit::kNew, CStation()); }, [&] {
      auto* dialog = dynamic_cast<CStationDlg*>(d.screen.app()->getModalWindow());
      ASSERT_NE(dialog, nullptr);
      // Both ids get valid values first, so that the case's own text is the one thing wrong. The
      // ODETTE id case then overwrites the second of them.
      SetText(d.screen, dialog, kStDlgId, "PBAD");
      SetText(d.screen, dialog, kStDlgOdetteId, "OPBAD");
      FXWindow* root = c.on_page ? dialog->SheetPages().front()->Frame() : static_cast<FXWindow*>(dialog);
      // Pasted: the edits refuse such text while it is typed.
      dynamic_cast<FXTextField*>(d.screen.Find(root, c.id))->setText(c.text.c_str());
      d.screen.Press(dialog, kIdOk);
      d.screen.Settle();
      // The refusal must leave the dialog open with the operator's input. It is then cancelled,
      // which ends the modal run with result 0.
      EXPECT_TRUE(dialog->shown());
      d.screen.Press(dialog, kIdCancel);
    });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(d.screen.Boxes().size(), 1u);
    EXPECT_NE(d.screen.Boxes()[0].text.find(c.message_part), std::string::npos) << d.screen.Boxes()[0].text;
    EXPECT_FALSE(Exists("PBAD"));
  });
}

// Nine characters are one more than an ODETTE password holds, and 26 one more than an ODETTE id.
// 70000 is all digits but above the highest TCP port, 65535, while "33a5" is not a number at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, StationBadInput,
    ::testing::Values(BadInputCase{"SendPasswordOfNine", false, kStDlgSendPassword, "ABCDEFGHI", "Send password"},
                      BadInputCase{"OdetteIdOf26", false, kStDlgOdetteId, std::string(26, 'O'), "Odette ID"},
                      BadInputCase{"Port70000", true, kTcpPort, "70000", "Port"},
                      BadInputCase{"LetterInThePort", true, kTcpPort, "33a5", "Port"}),
    zyn::test::NamedCase());

}  // namespace
}  // namespace zyn::gui::manager
