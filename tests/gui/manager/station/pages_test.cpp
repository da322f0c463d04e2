// The station dialog's pages and advanced dialogs on a real display and a
// real database through the build's adapter: the Odette parameters as the
// OP row holds them, the restricted mode of a routed partner, the
// connection properties, the links the X.25-family pages build, the
// receivers a partner may use, the route page and the LU 6.2 dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "gui/common/ids.h"
#include "gui/manager/station/odettedlg.h"
#include "gui/manager/station/stationdlg.h"
#include "gui/shared/opercmd.h"
#include "tests/gui/manager/station/station_steps.h"
#include "tests/gui/shared/records_fixture.h"

namespace zyn::gui::manager {
namespace {

using namespace zyn::gui::manager::test;  // the shared steps
using zyn::gui::test::RecordsTest;

// The fixture adds nothing of its own to RecordsTest. The test bodies run inside in_gui, and
// RunModal takes two callables: the first opens a dialog, the second drives it while it is modal
// and has to end it with OK or Cancel.
class StationPages : public RecordsTest {};

// An OP column, the text the Odette dialog shows for it and what OK stores.
struct OdetteCase {
  const char* name;
  int control;
  // The cases pass lambdas without captures, which convert to plain function pointers, so a setter
  // can use nothing but the row it is given.
  void (*set)(CTableOP&);
  const char* shown;
  std::string (*stored)(const CTableOP&);
  // What the column holds after OK, which need not be what set wrote: OFTPLEV "3" is shown as
  // "1.3" and stored back as "2".
  const char* back;
};

// Each case is a round trip from column to text to column with no edit in between. An empty column
// does not stay empty: ROUTING "" is shown as "BOTH" and comes back as "B", just as a stored "B"
// does.
const OdetteCase kOdetteCases[] = {
    {"EmptyEerpOut", kOdEerpOut, [](CTableOP& op) { (void)op.SetEERP_OUT(""); }, "IMMEDIATE",
     [](const CTableOP& op) { return op.GetEERP_OUT(); }, "IMMEDIATE"},
    {"OftpLevel1", kOdOftpVersion, [](CTableOP& op) { (void)op.SetOFTPLEV("1"); }, "1.2",
     [](const CTableOP& op) { return op.GetOFTPLEV(); }, "1"},
    {"OftpLevelOther", kOdOftpVersion, [](CTableOP& op) { (void)op.SetOFTPLEV("3"); }, "1.3",
     [](const CTableOP& op) { return op.GetOFTPLEV(); }, "2"},
    {"RoutingBoth", kOdRouting, [](CTableOP& op) { (void)op.SetROUTING("B"); }, "BOTH",
     [](const CTableOP& op) { return op.GetROUTING(); }, "B"},
    {"RoutingEmpty", kOdRouting, [](CTableOP& op) { (void)op.SetROUTING(""); }, "BOTH",
     [](const CTableOP& op) { return op.GetROUTING(); }, "B"},
    {"CodeInAscii", kOdCodeIn, [](CTableOP& op) { (void)op.SetCODEIN("A"); }, "ASCII",
     [](const CTableOP& op) { return op.GetCODEIN(); }, "A"},
    {"CodeOutEbcdic", kOdCodeOut, [](CTableOP& op) { (void)op.SetCODEOUT("E"); }, "EBCDIC",
     [](const CTableOP& op) { return op.GetCODEOUT(); }, "E"},
    {"UserSeparationYes", kOdUserSeparation, [](CTableOP& op) { (void)op.SetUSERSEP("Y"); }, "YES",
     [](const CTableOP& op) { return op.GetUSERSEP(); }, "Y"},
    // The column holds one letter: "NO" is stored as its first.
    {"PkiEmpty", kOdPki, [](CTableOP& op) { (void)op.SetUSEPKI(""); }, "NO",
     [](const CTableOP& op) { return op.GetUSEPKI(); }, "N"},
    {"CryptVersionEmpty", kOdCryptVersion, [](CTableOP& op) { (void)op.SetCRYPFLAGS(""); }, "1",
     [](const CTableOP& op) { return op.GetCRYPFLAGS(); }, "1"},
};

// Each case starts from a new row and a new dialog, so no value leaks from one case into the next.
// FromOP has to run before Execute, and ToOP is read only after OK has closed the dialog.
TEST_F(StationPages, TheOdetteDialogShowsAndStoresTheOPColumnsByTheTranslationTable) {
  in_gui([] {
    Display d;
    for (const OdetteCase& c : kOdetteCases) {
      SCOPED_TRACE(c.name);
      CTableOP op;
      c.set(op);
      // A marker in a column that no case sets, so that its loss in the round trip would show up
      // in the check after ToOP.
      op.SetRECVBLOCKS(7);
      COdetteParametersDlg dialog(d.owner);
      dialog.FromOP(op);
      d.screen.RunModal([&] { return dialog.Execute(); }, [&] {
        EXPECT_EQ(std::string(dynamic_cast<FXComboBox*>(d.screen.Find(&dialog, c.control))->getText().text()), c.shown);
        // Comparing addresses picks out the first table entry, so the screenshot is taken once and
        // not once per case.
        if (&c == &kOdetteCases[0]) {
          (void)d.screen.Screenshot(&dialog, "odette-parameters");
        }
        d.screen.Press(&dialog, kIdOk);
      });
      // ToOP writes into a copy of the original row, as a caller with a loaded row would do it.
      // Columns it leaves alone therefore keep their old values, and the 7 must still be there.
      CTableOP back = op;
      dialog.ToOP(back);
      EXPECT_EQ(c.stored(back), c.back);
      EXPECT_EQ(back.GetRECVBLOCKS(), 7);
    }
  });
}

// The restriction follows the connection chosen in the open station dialog, not a stored one: the
// partner starts as direct TCP and is switched to "Routing" before the Odette dialog is opened.
TEST_F(StationPages, ARoutedPartnerChangesOnlyEerpAndOnlineDecryption) {
  in_gui([] {
    Display d;
    CStationDlg dialog(d.owner);
    dialog.SetStation(DirectTcp("PROUTED", "OPROUTED", 1), 0);
    d.screen.RunModal([&] { return dialog.Execute(); }, [&] {
      Choose(d.screen, &dialog, kStDlgConnection, "Routing");
      // The nested dialog runs its own modal loop inside the steps of the outer one. RunModal
      // expects the opening call to yield a result, hence the return 0 after the press.
      d.screen.RunModal([&] { d.screen.Press(&dialog, kStDlgOdetteAdvanced); return 0; }, [&] {
        // The station dialog creates the Odette dialog itself, so the test has no pointer to it
        // and asks the application for the window that is modal now.
        auto* odette = dynamic_cast<COdetteParametersDlg*>(d.screen.app()->getModalWindow());
        ASSERT_NE(odette, nullptr);
        // Collecting the enabled ids and comparing them once makes a failure print the whole set.
        // The ids arrive in the order of the loop's list, so the expected vector must keep that
        // order too.
        std::vector<int> enabled;
        for (const int id : {kOdExchangeBuffer, kOdCredit, kOdEerpIn, kOdEerpOut, kOdCodeIn, kOdCodeOut, kOdVdsnChars,
                             kOdSecurity, kOdRouting, kOdPki, kOdOnlineDecryption, kOdCryptVersion, kOdOftpVersion,
                             kOdUserSeparation, kOdGroupExchange, kOdGroupCode, kOdGroupLimitation})
          if (d.screen.Find(odette, id)->isEnabled()) enabled.push_back(id);
        EXPECT_EQ(enabled, (std::vector<int>{kOdEerpIn, kOdEerpOut, kOdOnlineDecryption}));
        (void)d.screen.Screenshot(odette, "odette-restricted");
        // The inner dialog is closed first, because the outer modal loop only goes on once the
        // inner one has returned.
        d.screen.Press(odette, kIdCancel);
      });
      d.screen.Press(&dialog, kIdCancel);
    });
  });
}

// The coupling is tested in both directions: the check box moves the slider, and the slider sets
// or clears the check box. Priority 100 stands for no active setup, anything lower tried here for
// active setup.
TEST_F(StationPages, ConnectionPropertiesTieActiveSetupToPriorityAndNoLimitToMinusOne) {
  in_gui([] {
    Display d;
    CConnectionPropertiesDlg dialog(d.owner);
    // The public members are the dialog's input before Execute and its result after OK. A session
    // count of -1 means no limit, which ticks "No Limit" and disables the sessions edit.
    dialog.sessions_ = -1;
    dialog.priority_ = 100;
    dialog.delay_ = 5;
    d.screen.RunModal([&] { return dialog.Execute(); }, [&] {
      EXPECT_FALSE(d.screen.Find(&dialog, kCpSessions)->isEnabled());
      EXPECT_TRUE(dynamic_cast<FXCheckButton*>(d.screen.Find(&dialog, kCpNoLimit))->getCheck());
      // Looks the label up again at each call, so every check sees the text as it is at that
      // moment.
      const auto priority_text = [&] {
        return std::string(dynamic_cast<FXLabel*>(d.screen.Find(&dialog, kCpPriorityText))->getText().text());
      };
      EXPECT_EQ(priority_text(), "100");
      // Ticking the box at priority 100 moves the slider to 10, and clearing it puts the slider
      // back to 100. The label has to follow although nobody touched the slider.
      Check(d.screen, &dialog, kCpActive, true);
      EXPECT_EQ(dialog.Slider()->getValue(), 10);
      EXPECT_EQ(priority_text(), "10");
      Check(d.screen, &dialog, kCpActive, false);
      EXPECT_EQ(dialog.Slider()->getValue(), 100);
      auto* active = dynamic_cast<FXCheckButton*>(d.screen.Find(&dialog, kCpActive));
      // The order of the positions matters: 50 ticks the box, 100 clears it and 99 ticks it again.
      // The last one is what OK stores, so priority_ is 99 and active_ is 1 below.
      for (const auto& [position, checked] : std::vector<std::pair<int, bool>>{{50, true}, {100, false}, {99, true}}) {
        dialog.Slider()->setValue(position);
        // In FOX, setValue from code does not notify the target by default, so the test sends the
        // change message that a user's drag would cause. Without it neither the box nor the label
        // would follow.
        dialog.handle(dialog.Slider(), FXSEL(SEL_CHANGED, kCpPriority), nullptr);
        EXPECT_EQ(active->getCheck() == TRUE, checked) << position;
        EXPECT_EQ(priority_text(), std::to_string(position));
      }
      (void)d.screen.Screenshot(&dialog, "connection-properties");
      d.screen.Press(&dialog, kIdOk);
    });
    // The sessions and the delay were not touched in this run and must come out of OK as they went
    // in.
    EXPECT_EQ(dialog.sessions_, -1);
    EXPECT_EQ(dialog.priority_, 99);
    EXPECT_EQ(dialog.active_, 1);
    EXPECT_EQ(dialog.delay_, 5);
    // Clearing "No Limit" gives the sessions edit back.
    d.screen.RunModal([&] { return dialog.Execute(); }, [&] {
      // The same dialog object is executed a second time and starts from the -1 kept by the first
      // run. "No Limit" must be cleared before the text is set, as the edit is disabled until
      // then.
      Check(d.screen, &dialog, kCpNoLimit, false);
      EXPECT_TRUE(d.screen.Find(&dialog, kCpSessions)->isEnabled());
      SetText(d.screen, &dialog, kCpSessions, "4");
      d.screen.Press(&dialog, kIdOk);
    });
    EXPECT_EQ(dialog.sessions_, 4);
  });
}

// A partner's XP entry of link and address (ISDN number for CAPI).
CTableXP Entry(int n, const char* link) {
  // Address and ISDN number are filled in whatever the link is, so one helper serves the ISDN,
  // X.25 and XOT pages. Only n and the link tell the entries apart.
  CTableXP xp;
  xp.SetN(n);
  (void)xp.SetLINK(link);
  (void)xp.SetXADDRESS("12345");
  (void)xp.SetISDNNO("0301234");
  return xp;
}

// The link's prefix decides the page an entry gets, and the page puts the link together again from
// its controls: "NETX25" with card 2 and port 7 gives "NETX2527", while "EICON" takes a port
// alone.
TEST_F(StationPages, TheXPagesBuildTheirLinksFromCardAndPort) {
  in_gui([] {
    Display d;
    CStation start = DirectTcp("PLINKS", "OPLINKS", 1);
    start.GetXPMap()[0] = Entry(0, "CAPI20");
    start.GetXPMap()[1] = Entry(1, "EICON5");
    start.GetXPMap()[2] = Entry(2, "NETX2500");
    // An entry with a number but no link at all. It still gets an XOT page, which falls back to
    // "XOTI", and OK stores that link.
    CTableXP xot;
    xot.SetN(3);
    start.GetXPMap()[3] = xot;
    CStationDlg dialog(d.owner);
    dialog.SetStation(start, 0);
    d.screen.RunModal([&] { return dialog.Execute(); }, [&] {
      // Fatal on purpose, since the lookups below find their pages by these titles. The number in
      // brackets counts separately for TCP and XP entries, so [0] occurs twice.
      ASSERT_EQ(Titles(dialog), (std::vector<std::string>{"TCP/IP [0]", "ISDN [0]", "X.25 [1]", "X.25 [2]", "XOT [3]"}));
      // Link() is asked while the dialog is still open, so it shows what the controls would give
      // at that moment, before anything is stored.
      const auto link = [&](const char* title) {
        return dynamic_cast<CXPPage*>(PageTitled(dialog, title))->Link();
      };
      FXWindow* isdn = PageTitled(dialog, "ISDN [0]")->Frame();
      EXPECT_EQ(std::string(dynamic_cast<FXComboBox*>(d.screen.Find(isdn, kIsdnProtocol))->getText().text()), "EDSS1");
      Choose(d.screen, isdn, kXPCardNumber, "3");
      EXPECT_EQ(link("ISDN [0]"), "CAPI2A3");

      FXWindow* eicon = PageTitled(dialog, "X.25 [1]")->Frame();
      ShowPage(dialog, PageTitled(dialog, "X.25 [1]"));
      EXPECT_EQ(std::string(dynamic_cast<FXComboBox*>(d.screen.Find(eicon, kX25CardType))->getText().text()), "Eicon");
      EXPECT_EQ(std::string(dynamic_cast<FXComboBox*>(d.screen.Find(eicon, kX25Port))->getText().text()), "5");
      // An Eicon link carries no card number, so that field is disabled, and its ports start at 1.
      EXPECT_FALSE(d.screen.Find(eicon, kXPCardNumber)->isEnabled());
      EXPECT_EQ(Items(d.screen.Find(eicon, kX25Port)).front(), "1");
      EXPECT_EQ(link("X.25 [1]"), "EICON5");
      (void)d.screen.Screenshot(&dialog, "x25-eicon");
      // Changing the card type keeps the port if the new type has it: port 5 of "EICON5" becomes
      // "NETX2505" with card 0. The NetOpen list starts at port 0.
      Choose(d.screen, eicon, kX25CardType, "NetOpen");
      EXPECT_TRUE(d.screen.Find(eicon, kXPCardNumber)->isEnabled());
      EXPECT_EQ(Items(d.screen.Find(eicon, kX25Port)).front(), "0");
      EXPECT_EQ(link("X.25 [1]"), "NETX2505");

      FXWindow* netx = PageTitled(dialog, "X.25 [2]")->Frame();
      Choose(d.screen, netx, kXPCardNumber, "2");
      Choose(d.screen, netx, kX25Port, "7");
      EXPECT_EQ(link("X.25 [2]"), "NETX2527");
      // The opposite case: port 0 exists for NetOpen but not for Eicon, so after the change of
      // type the page falls back to port 1 and the link is "EICON1".
      Choose(d.screen, netx, kX25Port, "0");
      Choose(d.screen, netx, kX25CardType, "Eicon");
      EXPECT_EQ(std::string(dynamic_cast<FXComboBox*>(d.screen.Find(netx, kX25Port))->getText().text()), "1");
      EXPECT_EQ(link("X.25 [2]"), "EICON1");
      Choose(d.screen, netx, kX25Port, "5");
      EXPECT_EQ(link("X.25 [2]"), "EICON5");

      FXWindow* xot_page = PageTitled(dialog, "XOT [3]")->Frame();
      EXPECT_EQ(std::string(dynamic_cast<FXComboBox*>(d.screen.Find(xot_page, kXotLink))->getText().text()), "XOTI");
      EXPECT_EQ(std::string(dynamic_cast<FXLabel*>(d.screen.Find(xot_page, kXotAddressLabel))->getText().text()),
                "X.25 Address:");
      // A partner's XOT page hides the start box and labels the field as an X.25 address. The
      // local station's page, tested further down, has a different label.
      EXPECT_FALSE(d.screen.Find(xot_page, kXotStart)->shown());
      d.screen.Press(&dialog, kIdOk);
    });
    const CStation s = dialog.GetStation();
    std::vector<std::string> links;
    for (const auto& [n, xp] : s.GetXPMap()) links.push_back(xp.GetLINK());
    // The map is walked in key order. Pages 1 and 2 have swapped card types by now, so "NETX2505"
    // comes before "EICON5".
    EXPECT_EQ(links, (std::vector<std::string>{"CAPI2A3", "NETX2505", "EICON5", "XOTI"}));
    // The last entry is the XOT one, created with nothing but its number, so the timeout of 30 was
    // filled in on the way through the dialog.
    EXPECT_EQ(s.GetXPMap().rbegin()->second.GetTIMEOUT(), "30");
  });
}

TEST_F(StationPages, APartnerIsOfferedTheLocalReceiversOfItsKindAndItsOtherStationsAsNeighbours) {
  in_gui([] {
    Display d;
    // The local id comes from the environment under test, not from a constant. If it were empty,
    // the station built next would have no id, so the test stops here.
    const std::string lid = CStation().GetLocalSID();
    ASSERT_FALSE(lid.empty());
    CStation local = DirectTcp(lid.c_str(), "OLOCALSTATION", 1);
    // The entry DirectTcp made is dropped, so that the local station has exactly the TCP receivers
    // 1, 2 and 3.
    local.GetTCMap().clear();
    for (int n = 1; n <= 3; ++n) {
      CTableTC tc;
      tc.SetN(n);
      local.GetTCMap()[n] = tc;
    }
    // The kinds are mixed deliberately, with CAPI links at 1 and 4, X.25 at 2 and XOT at 3. A list
    // that failed to filter by kind would show too many numbers.
    local.GetXPMap()[1] = Entry(1, "CAPI2A0");
    local.GetXPMap()[2] = Entry(2, "NETX2500");
    local.GetXPMap()[3] = Entry(3, "XOTI");
    local.GetXPMap()[4] = Entry(4, "CAPI2A1");
    CTableNK nk = local.GetNK();
    nk.m_TCReceive = 1;
    nk.m_XPReceive = 1;
    local.SetNK(nk);
    // The local station must be in the database before the dialog opens, because the dialog is
    // handed only the partner.
    ASSERT_EQ(local.UpdateStationDB(), 0);
    ASSERT_EQ(DirectTcp("NEIGHBOUR", "ONEIGHBOUR", 1).UpdateStationDB(), 0);
    // The 2 given here is the partner's TCP receiver, and the page has to show it as the current
    // choice before the test changes it to 3.
    CStation partner = DirectTcp("PRCV", "OPRCV", 2);
    partner.GetXPMap()[0] = Entry(0, "CAPI2A0");
    partner.GetXPMap()[1] = Entry(1, "NETX2500");
    partner.GetXPMap()[2] = Entry(2, "XOTI");
    CStationDlg dialog(d.owner);
    dialog.SetStation(partner, 0);
    d.screen.RunModal([&] { return dialog.Execute(); }, [&] {
      FXWindow* tcp = PageTitled(dialog, "TCP/IP [0]")->Frame();
      EXPECT_FALSE(d.screen.Find(tcp, kTcpSessions)->shown());
      auto* receivers = dynamic_cast<FXComboBox*>(d.screen.Find(tcp, kTcpReceiver));
      EXPECT_EQ(Items(receivers), (std::vector<std::string>{"1", "2", "3"}));
      EXPECT_EQ(std::string(receivers->getText().text()), "2");
      Choose(d.screen, tcp, kTcpReceiver, "3");
      // The ISDN page's advanced dialog: the local CAPI receivers only.
      FXWindow* isdn = PageTitled(dialog, "ISDN [0]")->Frame();
      ShowPage(dialog, PageTitled(dialog, "ISDN [0]"));
      d.screen.RunModal([&] { d.screen.Press(isdn, kIsdnAdvanced); return 0; }, [&] {
        auto* advanced = dynamic_cast<CXPStationparmIsdnAdvanced*>(d.screen.app()->getModalWindow());
        ASSERT_NE(advanced, nullptr);
        // Of the four local entries only 1 and 4 have CAPI links. The offered values are entry
        // numbers, and the chosen 4 ends up in RCV_N.
        EXPECT_EQ(Items(d.screen.Find(advanced, kXPReceiver)), (std::vector<std::string>{"1", "4"}));
        Check(d.screen, advanced, kIsdnAdvDbit, true);
        Check(d.screen, advanced, kIsdnAdvCug, false);
        Choose(d.screen, advanced, kXPReceiver, "4");
        (void)d.screen.Screenshot(advanced, "isdn-advanced");
        d.screen.Press(advanced, kIdOk);
      });
      // The X.25 and XOT lists: the local entries of their own kinds.
      for (const auto& [title, button, list, offered] : std::vector<std::tuple<const char*, int, int, std::string>>{
               {"X.25 [1]", kX25Advanced, kX25AdvReceiver, "2"}, {"XOT [2]", kXotAdvanced, kXPReceiver, "3"}}) {
        CStationPage* page = PageTitled(dialog, title);
        ASSERT_NE(page, nullptr);
        ShowPage(dialog, page);
        d.screen.RunModal([&] { d.screen.Press(page->Frame(), button); return 0; }, [&] {
          FXWindow* advanced = d.screen.app()->getModalWindow();
          EXPECT_EQ(Items(d.screen.Find(advanced, list)), std::vector<std::string>{offered}) << title;
          d.screen.Press(advanced, kIdCancel);
        });
      }
      // The route page: neither the local station nor the station itself.
      Choose(d.screen, &dialog, kStDlgConnection, "Routing");
      FXWindow* route = PageTitled(dialog, "Route")->Frame();
      const auto neighbours = Items(d.screen.Find(route, kRouteNeighbour));
      EXPECT_EQ(std::count(neighbours.begin(), neighbours.end(), lid), 0);
      EXPECT_EQ(std::count(neighbours.begin(), neighbours.end(), "PRCV"), 0);
      EXPECT_EQ(std::count(neighbours.begin(), neighbours.end(), "NEIGHBOUR"), 1);
      EXPECT_TRUE(std::is_sorted(neighbours.begin(), neighbours.end()));
      Choose(d.screen, route, kRouteNeighbour, "NEIGHBOUR");
      auto* route_page = dynamic_cast<CXPStationparmRouteProp*>(PageTitled(dialog, "Route"));
      route_page->Slider()->setValue(42);
      route_page->handle(route_page->Slider(), FXSEL(SEL_CHANGED, kRoutePriority), nullptr);
      EXPECT_EQ(std::string(dynamic_cast<FXLabel*>(d.screen.Find(route, kRoutePriorityText))->getText().text()), "42");
      EXPECT_EQ(dialog.ConnectionType(), kConnRouting);
      d.screen.Press(&dialog, kIdOk);
    });
    // The connection type can still be read once the dialog is closed, and it must be the one
    // chosen in it.
    EXPECT_EQ(dialog.ConnectionType(), kConnRouting);
    const CStation s = dialog.GetStation();
    EXPECT_EQ(s.GetTCMap().begin()->second.GetRCV_N(), 3);
    // The reference points into s, which therefore has to outlive the checks. The first XP entry
    // is the ISDN one, the only one whose advanced dialog was left with OK.
    const CTableXP& isdn = s.GetXPMap().begin()->second;
    EXPECT_EQ(isdn.GetDBIT(), 1);
    EXPECT_EQ(isdn.GetCUG(), "NO");
    EXPECT_EQ(isdn.GetRCV_N(), 4);
    EXPECT_EQ(s.GetRT().GetSIDNEIGHB(), "NEIGHBOUR");
    EXPECT_EQ(s.GetRT().GetPRIORITY(), 42);
  });
}

TEST_F(StationPages, TheConnectionPropertiesOfAnXPChoiceEditTheAlternativeLineKind) {
  in_gui([] {
    Display d;
    CStation start = DirectTcp("PALT", "OPALT", 1);
    start.GetXPMap()[1] = Entry(1, "NETX2500");
    CTableNK nk = start.GetNK();
    // Two different priorities, 30 for the primary and 20 for the alternative, so the value on the
    // slider tells which of them the properties dialog was given.
    nk.SetPRIORITY(30);
    nk.m_AltPRIORITY = 20;
    start.SetNK(nk);
    CStationDlg dialog(d.owner);
    dialog.SetStation(start, 0);
    d.screen.RunModal([&] { return dialog.Execute(); }, [&] {
      // Picking an XP entry in the connection list makes X.25 the line kind to edit, although the
      // station also has a TCP entry.
      Choose(d.screen, &dialog, kStDlgConnection, "X.25 [1]");
      EXPECT_EQ(dialog.ConnectionType(), kConnX25);
      d.screen.RunModal([&] { d.screen.Press(&dialog, kStDlgConnectionAdvanced); return 0; }, [&] {
        auto* props = dynamic_cast<CConnectionPropertiesDlg*>(d.screen.app()->getModalWindow());
        ASSERT_NE(props, nullptr);
        EXPECT_EQ(props->Slider()->getValue(), 20);  // the alternative's priority
        props->Slider()->setValue(40);
        props->handle(props->Slider(), FXSEL(SEL_CHANGED, kCpPriority), nullptr);
        Check(d.screen, props, kCpNoLimit, true);
        d.screen.Press(props, kIdOk);
      });
      d.screen.Press(&dialog, kIdOk);
    });
    const CTableNK after = dialog.GetStation().GetNK();
    EXPECT_EQ(after.m_AltPRIORITY, 40);
    EXPECT_EQ(std::string(after.m_AltPROTOCOL), "X");
    // The ticked "No Limit" reaches the row as -1, the same value the properties dialog uses for
    // it on its own.
    EXPECT_EQ(after.GetPSESSIONS(), -1);
    EXPECT_EQ(after.GetPRIORITY(), 30);  // the primary's stays
  });
}

TEST_F(StationPages, TheLocalStationsPagesShowItsReceiversSettings) {
  in_gui([] {
    Display d;
    const std::string lid = CStation().GetLocalSID();
    CStation local = DirectTcp(lid.c_str(), "OLOCALSTATION", 1);
    // The page title uses the entry's own number and not its key in the map, so setting N to 1 is
    // enough to get "TCP/IP [1]".
    local.GetTCMap().begin()->second.SetN(1);
    CTableXP isdn = Entry(1, "CAPI2A0");
    // The two timeouts differ so that the dialog shows which one it reads: 45 has to appear, not
    // 99. After OK the receive timeout is 60 and the other one is empty.
    isdn.SetRCVTIMEOUT(45);
    (void)isdn.SetTIMEOUT("99");
    local.GetXPMap()[1] = isdn;
    CTableXP xot = Entry(2, "XOTX");
    (void)xot.SetRECV_ALIAS("10.0.0.1");
    local.GetXPMap()[2] = xot;
    CStationDlg dialog(d.owner);
    dialog.SetStation(local, 0);
    d.screen.RunModal([&] { return dialog.Execute(); }, [&] {
      ASSERT_EQ(Titles(dialog), (std::vector<std::string>{"TCP/IP [1]", "ISDN [1]", "XOT [2]"}));
      FXWindow* tcp = PageTitled(dialog, "TCP/IP [1]")->Frame();
      // What a partner's page hides is shown here and the other way round: sessions and start are
      // visible, the choice of a receiver is not.
      EXPECT_TRUE(d.screen.Find(tcp, kTcpSessions)->shown());
      EXPECT_TRUE(d.screen.Find(tcp, kTcpStart)->shown());
      EXPECT_FALSE(d.screen.Find(tcp, kTcpReceiver)->shown());
      Check(d.screen, tcp, kTcpStart, true);
      FXWindow* xot_page = PageTitled(dialog, "XOT [2]")->Frame();
      EXPECT_EQ(std::string(dynamic_cast<FXLabel*>(d.screen.Find(xot_page, kXotAddressLabel))->getText().text()),
                "Local IP Address:");
      EXPECT_EQ(std::string(dynamic_cast<FXTextField*>(d.screen.Find(xot_page, kXotAddress))->getText().text()),
                "10.0.0.1");
      EXPECT_FALSE(d.screen.Find(xot_page, kXotRouter)->shown());
      // The ISDN advanced dialog shows the receive timeout and no receiver list.
      FXWindow* isdn_page = PageTitled(dialog, "ISDN [1]")->Frame();
      ShowPage(dialog, PageTitled(dialog, "ISDN [1]"));
      d.screen.RunModal([&] { d.screen.Press(isdn_page, kIsdnAdvanced); return 0; }, [&] {
        FXWindow* advanced = d.screen.app()->getModalWindow();
        EXPECT_EQ(std::string(dynamic_cast<FXTextField*>(d.screen.Find(advanced, kIsdnAdvTimeout))->getText().text()),
                  "45");
        EXPECT_FALSE(d.screen.Find(advanced, kXPReceiver)->shown());
        SetText(d.screen, advanced, kIsdnAdvTimeout, "60");
        d.screen.Press(advanced, kIdOk);
      });
      d.screen.Press(&dialog, kIdOk);
    });
    const CStation s = dialog.GetStation();
    EXPECT_EQ(s.GetNK().m_TCReceiveCount, 1);
    EXPECT_EQ(s.GetNK().m_TCReceive, 1);
    EXPECT_EQ(s.GetNK().m_XPReceive, 1);
    // The entries went in under the keys 1 and 2 and come back under 0 and 1. The dialog renumbers
    // the keys, while N keeps the entry's own number.
    const CTableXP& stored_isdn = s.GetXPMap().at(0);
    EXPECT_EQ(stored_isdn.GetN(), 1);
    EXPECT_EQ(stored_isdn.GetRCVTIMEOUT(), 60);
    EXPECT_EQ(stored_isdn.GetTIMEOUT(), "");
    EXPECT_EQ(stored_isdn.GetRCV_N(), 0);
    EXPECT_EQ(s.GetXPMap().at(1).GetRECV_ALIAS(), "10.0.0.1");
  });
}

TEST_F(StationPages, TheLuDialogShowsTheConversionTypeAndMasksThePassword) {
  in_gui([] {
    Display d;
    // Conversion type 1 selects mapped and 0 selects basic. The 7 stands for an unknown value,
    // which must leave both radio buttons clear instead of picking one.
    for (const auto& [conv, mapped, basic] :
         std::vector<std::tuple<int16_t, bool, bool>>{{1, true, false}, {0, false, true}, {7, false, false}}) {
      SCOPED_TRACE(conv);
      CStation start = DirectTcp("PLU", "OPLU", 1);
      CTableLU lu;
      (void)lu.SetLUNAME("LU1");
      lu.SetFLGCONV(conv);
      start.SetLU(lu);
      CStationDlg dialog(d.owner);
      dialog.SetStation(start, 0);
      d.screen.RunModal([&] { return dialog.Execute(); }, [&] {
        // The LU page has no number in its title, and it offers neither a start box nor a remove
        // button for this partner.
        CStationPage* page = PageTitled(dialog, "LU 6.2");
        ASSERT_NE(page, nullptr);
        ShowPage(dialog, page);
        EXPECT_FALSE(d.screen.Find(page->Frame(), kLuStart)->shown());
        EXPECT_FALSE(d.screen.Find(page->Frame(), kPageRemove)->shown());
        d.screen.RunModal([&] { d.screen.Press(page->Frame(), kLuAdvanced); return 0; }, [&] {
          FXWindow* advanced = d.screen.app()->getModalWindow();
          ASSERT_NE(advanced, nullptr);
          EXPECT_EQ(dynamic_cast<FXRadioButton*>(d.screen.Find(advanced, kLuMapped))->getCheck() == TRUE, mapped);
          EXPECT_EQ(dynamic_cast<FXRadioButton*>(d.screen.Find(advanced, kLuBasic))->getCheck() == TRUE, basic);
          // FOX masks the input of a text field that carries this style bit, so testing the bit
          // proves the masking without reading the screen.
          EXPECT_NE(dynamic_cast<FXTextField*>(d.screen.Find(advanced, kLuPassword))->getTextStyle() & TEXTFIELD_PASSWD,
                    0u);
          if (conv == 1) (void)d.screen.Screenshot(advanced, "lu-advanced");
          d.screen.Press(advanced, kIdCancel);
        });
        d.screen.Press(&dialog, kIdCancel);
      });
    }
  });
}

}  // namespace
}  // namespace zyn::gui::manager
