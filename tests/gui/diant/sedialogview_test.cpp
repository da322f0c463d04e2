// The send-entry dialog's form: the state codes and the rules they give the
// buttons and the menu, the selection dialog's state criterion, and the form
// on a real display over a seeded installation (the first fill, the modes
// with their titles, hold and release, the question before a delete, the
// end-to-end response commands of a waiting delivery).
#include "gui/diant/sedialogview.h"

#include <string>

#include "gui/common/ids.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/diant/app.h"
#include "gui/support/gui_driver.h"
#include "tests/gui/diant/seeded_fixture.h"
#include "tests/support/case_name.h"

namespace zyn::gui::diant {
namespace {

using zyn::gui::diant::test::DiaDocDb;

// The flag with_w tells whether the letter "w" has a code of its own: with it "w" gives 9, without
// it 2, the same code as "e".
struct CodeCase {
  const char* name;
  char letter;
  bool with_w;
  int code;
};

class StateCodeTable : public ::testing::TestWithParam<CodeCase> {};

TEST_P(StateCodeTable, LetterGivesCode) {
  const CodeCase& c = GetParam();
  EXPECT_EQ(StateCode(c.letter, c.with_w), c.code);
}

// A missing letter ('\0') and "-" both give 8, the code with which the rules below pass the
// decision on to the second code.
INSTANTIATE_TEST_SUITE_P(Cases, StateCodeTable,
                         ::testing::Values(CodeCase{"Held", 'h', true, 1}, CodeCase{"Deleted", 'd', true, 3},
                                           CodeCase{"Pending", 'p', true, 4}, CodeCase{"Queued", 'q', true, 5},
                                           CodeCase{"Forwarding", 'f', true, 6}, CodeCase{"Suspended", 's', true, 7},
                                           CodeCase{"Waiting", 'w', true, 9}, CodeCase{"WaitingThird", 'w', false, 2},
                                           CodeCase{"NotYet", '-', true, 8}, CodeCase{"NoLetter", '\0', true, 8},
                                           CodeCase{"Ended", 'e', true, 2}),
                         zyn::test::NamedCase());

// The codes c1 and c2 are results of StateCode for two letters of an entry. There is one eerp
// column because the buttons and the menu must agree on it, while the other three commands may
// differ.
struct RuleCase {
  const char* name;
  int mode, c1, c2;
  bool hold, release, del, eerp;      // buttons
  bool mhold, mrelease, mdel;         // menu and tool bar
};

class RulesTable : public ::testing::TestWithParam<RuleCase> {};

// Both rule functions get the same input, so each row also records where the menu is stricter than
// the buttons.
TEST_P(RulesTable, CodesAllowTheCommands) {
  const RuleCase& c = GetParam();
  const Allowed b = ButtonRules(c.mode, c.c1, c.c2);
  EXPECT_EQ(b.hold, c.hold);
  EXPECT_EQ(b.release, c.release);
  EXPECT_EQ(b.del, c.del);
  EXPECT_EQ(b.eerp, c.eerp);
  const Allowed m = MenuRules(c.mode, c.c1, c.c2);
  EXPECT_EQ(m.hold, c.mhold);
  EXPECT_EQ(m.release, c.mrelease);
  EXPECT_EQ(m.del, c.mdel);
  EXPECT_EQ(m.eerp, c.eerp);
}

// In these rows c1 decides unless it is 8; then c2 does: 8 with 1 allows release and delete, 8
// with 5 delete only, 8 with 2 nothing. The eerp column needs mode 2 and a c1 of 9; a 9 in c2 is
// not enough. The menu equals the buttons in mode 1, allows nothing in mode 3, and in mode 2
// follows a held c1 but not a held c2 behind an 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, RulesTable,
    ::testing::Values(RuleCase{"QueuedJobHoldsOnly", 1, 5, 5, true, false, false, false, true, false, false},
                      RuleCase{"HeldJobReleasesAndDeletes", 1, 1, 5, false, true, true, false, false, true, true},
                      RuleCase{"NoJobHeldEntry", 1, 8, 1, false, true, true, false, false, true, true},
                      RuleCase{"NoJobQueuedEntryDeletes", 1, 8, 5, false, false, true, false, false, false, true},
                      RuleCase{"NoJobOtherEntry", 1, 8, 2, false, false, false, false, false, false, false},
                      RuleCase{"SuspendedDeletes", 1, 7, 5, false, false, true, false, false, false, true},
                      RuleCase{"WaitingDeliveryEerp", 2, 9, 2, false, false, false, true, false, false, false},
                      RuleCase{"SecondWaitingNoEerp", 2, 2, 9, false, false, false, false, false, false, false},
                      RuleCase{"WaitingInSendModeNoEerp", 1, 9, 2, false, false, false, false, false, false, false},
                      RuleCase{"HeldDeliveryMenuInMode2", 2, 1, 2, false, true, true, false, false, true, true},
                      RuleCase{"SentModeMenuNothing", 3, 1, 2, false, true, true, false, false, false, false},
                      RuleCase{"NoJobHeldMode2MenuNothing", 2, 8, 1, false, true, true, false, false, false, false}),
    zyn::test::NamedCase());

// One or two characters get the star, three stay as they are, and an empty criterion stays empty
// instead of becoming a lone star.
TEST(StateCriterionOfDialog, ShortCodesGetAStarInFront) {
  EXPECT_EQ(StateCriterion("h"), "*h");
  EXPECT_EQ(StateCriterion("hq"), "*hq");
  EXPECT_EQ(StateCriterion("qqh"), "qqh");
  EXPECT_EQ(StateCriterion(""), "");
}

// The driver's steps as an object, for a display made inside the child.
class Screen : public zyn::test::gui::GuiTest {
 public:
  // TestBody is pure virtual in gtest's Test class, so the empty override is what lets a Screen be
  // created as an ordinary object.
  void TestBody() override {}
  // gtest does not run this object, so nobody calls SetUp and TearDown for it. A test has to call
  // Start before using the display and Stop after its windows are gone.
  void Start() { SetUp(); }
  void Stop() { TearDown(); }
  using GuiTest::AnswerBoxes;
  using GuiTest::app;
  using GuiTest::Boxes;
  using GuiTest::Press;
  using GuiTest::RunModal;
  using GuiTest::RunUntil;
  using GuiTest::Type;
  using GuiTest::Screenshot;
  using GuiTest::Settle;
};

TEST_F(DiaDocDb, FormFillsAfterStartAndFollowsTheStates) {
  in_gui([] {
    Screen screen;
    screen.Start();
    SetLanguage(Language::kEnglish);
    Czyndll::SetProgramTable(CalTable::kSendEntry);
    {
      // The nested blocks fix the order of destruction: first the view, which is given the frame
      // and the document, then the frame by its delete, then the document, and only then is the
      // screen stopped. Moving a declaration outwards would leave pointers to destroyed objects.
      CDiaDoc doc;
      auto* frame = new CMainFrame(screen.app(), &doc);
      {
        CSeDialogView view(frame, &doc);
        frame->create();
        // The argument delays the first fill: the list is still empty after Settle and is waited
        // for with RunUntil below.
        view.OnInitialUpdate(300);
        frame->show(PLACEMENT_SCREEN);
        screen.Settle();
        // Empty until the first fill.
        EXPECT_EQ(view.List()->getNumItems(), 0);
        EXPECT_EQ(std::string(frame->getTitle().text()), "Zyntra Dialog - display of not transmitted datasets");
        EXPECT_TRUE(screen.RunUntil([&] { return view.List()->getNumItems() > 0; }, 5000));
        // An ASSERT, because reading item 0 of an empty list would be an error in itself.
        ASSERT_EQ(view.List()->getNumItems(), 1);
        EXPECT_NE(std::string(view.List()->getItemText(0).text()).find("ORDERS.TXT"), std::string::npos);
        EXPECT_EQ(view.Field(kIdFileName), "ORDERS.TXT");
        // Only the start of the field is compared, so further text may follow the state word.
        EXPECT_EQ(view.Field(kIdState).substr(0, 6), "queued");
        // No send job yet, a queued entry: delete only.
        EXPECT_FALSE(view.ButtonsAllowed().hold);
        EXPECT_FALSE(view.ButtonsAllowed().release);
        EXPECT_TRUE(view.ButtonsAllowed().del);
        EXPECT_EQ(std::string(frame->StatusBar()->getStatusLine()->getText().text()),
                  "Press F1 for help, F5 for refresh.");
        screen.Screenshot(frame, "zyndiant_mode1");

        // The method is called directly and holds the entry although ButtonsAllowed denies hold
        // here; the rules steer the controls, not this method. The entry's code becomes 1, so with
        // 8 in front release and delete are allowed.
        view.OnHold();
        EXPECT_EQ(view.Field(kIdState).substr(0, 4), "held");
        EXPECT_TRUE(view.ButtonsAllowed().release);
        EXPECT_TRUE(view.ButtonsAllowed().del);
        EXPECT_TRUE(frame->Commands().Enabled(kCmdRelease));
        view.OnRelease();
        EXPECT_EQ(view.Field(kIdState).substr(0, 6), "queued");

        // Cancel before a delete leaves the entry.
        screen.AnswerBoxes({kAnswerCancel});
        view.OnDelete();
        ASSERT_EQ(screen.Boxes().size(), 1u);
        EXPECT_EQ(screen.Boxes()[0].text, "Do you really want to delete this entry?");
        EXPECT_EQ(view.Field(kIdState).substr(0, 6), "queued");

        // The mode command fills the list before it returns, so unlike the first fill it needs no
        // waiting.
        view.OnModeCommand(kModeReceive);
        EXPECT_EQ(std::string(frame->getTitle().text()),
                  "Zyntra Dialog - display of not yet completely received dataset");
        ASSERT_EQ(view.List()->getNumItems(), 1);
        EXPECT_EQ(view.Field(kIdFileName), "INVOICE");
        // In the receive mode a waiting delivery gives code 9, the one case in which the rules
        // allow the end-to-end response commands, on the form and in the menu alike.
        EXPECT_TRUE(view.EerpAllowed());
        EXPECT_TRUE(frame->Commands().Enabled(kCmdReleaseEerp));
        EXPECT_TRUE(frame->Commands().Enabled(kCmdDeleteEerp));
        screen.Screenshot(frame, "zyndiant_mode2");

        view.OnModeCommand(kModeSent);
        EXPECT_EQ(std::string(frame->getTitle().text()), "Zyntra Dialog - display of completely transmitted datasets");
        // Changing the mode also replaces the document's status criterion. Here it has three
        // letters, so it is a form that StateCriterion would leave as it is.
        EXPECT_EQ(doc.GetStatusCriterion(), "eee");
        EXPECT_EQ(view.List()->getNumItems(), 2);  // PAYROLL and the history row
        EXPECT_FALSE(view.EerpAllowed());
      }
      delete frame;
    }
    screen.Stop();
  });
}

TEST(ProposedVdsnOfFile, NameWithoutFolderCutTo26) {
  EXPECT_EQ(ProposedVdsn("/data/in/ORDERS.TXT"), "ORDERS.TXT");
  EXPECT_EQ(ProposedVdsn("ORDERS.TXT"), "ORDERS.TXT");
  // Without its folder the name has 34 characters, 30 letters and ".TXT". The first 26 are kept,
  // so the extension is lost as well.
  EXPECT_EQ(ProposedVdsn("/d/" + std::string(30, 'N') + ".TXT"), std::string(26, 'N'));
}

// FOX returns its own integer type for truth values, and the comparison turns it into a bool. The
// id must belong to a control of the dialog, as the pointer is used unchecked.
bool Enabled(CSendEntryDlg& d, int id) { return d.Control(id)->isEnabled() != 0; }

class SendEntryDialog : public zyn::test::gui::GuiTest {};

TEST_F(SendEntryDialog, OptionsLockedUntilChangeOptionsAndSerialisationNeedsALabel) {
  SendEntryValues v;
  v.sid = "P1";
  v.dsn = "/data/ORDERS.TXT";
  v.vdsn = "ORDERS.TXT";
  // The last argument chooses between a new entry (false) and the change of an existing one
  // (true), which also shows in the title.
  CSendEntryDlg dialog(app()->getRootWindow(), v, false);
  const int result = RunModal([&] { return dialog.Run(); }, [&] {
    for (int id : {kIdStartTime, kIdLabel, kIdSerial, kIdFormatFixed, kIdRecordSize, kIdFtypeV, kIdCompress})
      EXPECT_FALSE(Enabled(dialog, id)) << id;
    EXPECT_TRUE(Enabled(dialog, kIdSid));
    EXPECT_TRUE(Enabled(dialog, kIdChangeOptions));
    // This unlocks the options in general, but two of them still depend on others: serialisation
    // on a label, the record size on the format.
    Press(&dialog, kIdChangeOptions);
    EXPECT_TRUE(Enabled(dialog, kIdLabel));
    EXPECT_TRUE(Enabled(dialog, kIdCompress));
    EXPECT_FALSE(Enabled(dialog, kIdSerial));  // no label yet
    EXPECT_FALSE(Enabled(dialog, kIdRecordSize));  // unstructured
    EXPECT_EQ(static_cast<FXTextField*>(dialog.Control(kIdRecordSize))->getText(), "0");
    // Choosing the fixed format puts 80 into the record size and unlocks it; choosing text
    // afterwards sets it back to 0 and clears the fixed button, so the formats exclude each other.
    Press(&dialog, kIdFormatFixed);
    EXPECT_TRUE(Enabled(dialog, kIdRecordSize));
    EXPECT_EQ(static_cast<FXTextField*>(dialog.Control(kIdRecordSize))->getText(), "80");
    EXPECT_TRUE(Enabled(dialog, kIdFtypeT));
    Press(&dialog, kIdFormatText);
    EXPECT_EQ(static_cast<FXTextField*>(dialog.Control(kIdRecordSize))->getText(), "0");
    EXPECT_EQ(static_cast<FXCheckButton*>(dialog.Control(kIdFormatFixed))->getCheck(), FALSE);
    Type(&dialog, kIdLabel, "A B'C");
    // The label's command is run by hand after the typing. Its handler looks at the label and
    // unlocks the serialisation.
    dialog.OnCommand(kIdLabel);
    EXPECT_TRUE(Enabled(dialog, kIdSerial));
    // In FOX setCheck changes the button without notifying anyone, so the command follows
    // explicitly. The check has to survive that handler, because a label is present by now.
    static_cast<FXCheckButton*>(dialog.Control(kIdSerial))->setCheck(TRUE);
    dialog.OnCommand(kIdSerial);
    EXPECT_EQ(static_cast<FXCheckButton*>(dialog.Control(kIdSerial))->getCheck(), TRUE);
    Screenshot(&dialog, "send_entry_options");
    Press(&dialog, kIdOk);
  });
  ASSERT_EQ(result, 1);
  const SendEntryValues out = dialog.Values();
  // The format and record size are those of the last choice, text and 0, and not the 80 that the
  // fixed format had put in between.
  EXPECT_EQ(out.format, "T");
  EXPECT_EQ(out.maxrecl, 0);
  EXPECT_EQ(out.label, "A B'C");
  EXPECT_TRUE(out.serial);
  EXPECT_EQ(out.sid, "P1");
}

TEST_F(SendEntryDialog, SerialisationWithoutLabelIsCleared) {
  SendEntryValues v;
  // The button is locked without a label, so the user could not take this value back; the dialog
  // itself has to drop it before the values are read.
  v.serial = true;  // a saved default without a label
  CSendEntryDlg dialog(app()->getRootWindow(), v, true);
  const int result = RunModal([&] { return dialog.Run(); }, [&] {
    EXPECT_EQ(std::string(dialog.getTitle().text()), "Update a Send Entry");
    Press(&dialog, kIdChangeOptions);
    EXPECT_FALSE(Enabled(dialog, kIdSerial));
    Press(&dialog, kIdOk);
  });
  ASSERT_EQ(result, 1);
  EXPECT_FALSE(dialog.Values().serial);
}

TEST_F(DiaDocDb, NewAndChangeThroughTheDialog) {
  const std::string orders = orders_;
  in_gui([&] {
    Screen screen;
    screen.Start();
    SetLanguage(Language::kEnglish);
    Czyndll::SetProgramTable(CalTable::kSendEntry);
    {
      CDiaDoc doc;
      auto* frame = new CMainFrame(screen.app(), &doc);
      {
        CSeDialogView view(frame, &doc);
        frame->create();
        // The long delay keeps the timed first fill from coming in between; the list is filled
        // explicitly on the next line instead.
        view.OnInitialUpdate(60000);
        view.RefreshList(true);
        const int before = view.List()->getNumItems();
        // New asks for the file first and proposes its name; the station is
        // missing at the first OK, a too long name at the second.
        int runs = 0;
        std::vector<SendEntryValues> seen;
        view.SetFileChooser([&] { return orders; });
        // The runner takes the place of the dialog's modal run: SetValue plays the typing and a
        // return of 1 plays OK. OnNew calls it again after each refused input, so the run number
        // tells which input to give.
        view.SetDialogRunner([&](CSendEntryDlg& d) {
          // The values are taken before this run changes anything, so seen[n] is what the dialog
          // starts with in run n + 1.
          seen.push_back(d.Values());
          ++runs;
          if (runs == 1) d.SetValue(kIdSid, "");
          if (runs == 2) {
            // The second run first corrects the station, so that the name is the only thing left
            // to refuse. Its 27 characters are one more than the 26 that ProposedVdsn leaves.
            d.SetValue(kIdSid, "PART1");
            d.SetValue(kIdVdsn, std::string(27, 'V'));
          }
          if (runs == 3) {
            d.SetValue(kIdVdsn, "ORDERS.TXT");
            // The label is given along with the serialisation, since the dialog drops a
            // serialisation without one.
            d.SetValue(kIdLabel, "A B'C");
            d.SetValue(kIdSerial, "1");
          }
          return 1;
        });
        // Two refusals mean two boxes, so two answers are provided before OnNew starts.
        screen.AnswerBoxes({kAnswerOk, kAnswerOk});
        view.OnNew();
        EXPECT_EQ(runs, 3);
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[0].vdsn, "ORDERS.TXT");
        EXPECT_EQ(seen[0].dsn, orders);
        EXPECT_EQ(seen[1].sid, "");  // the values stay for the next run
        ASSERT_EQ(screen.Boxes().size(), 2u);
        EXPECT_EQ(screen.Boxes()[0].text, "SID doesn't exist");
        // New read the stations first; the list shows the new entry.
        EXPECT_FALSE(view.Stations().empty());
        EXPECT_EQ(view.List()->getNumItems(), before + 1);
        int labelled = 0;
        // The entries are counted, not just searched, so a second one stored by the repeated runs
        // would be noticed. The label has to come back with its blanks and its apostrophe
        // unchanged.
        for (const auto& [cn, e] : doc.Jobs()) labelled += e->m_label == "A B'C" ? 1 : 0;
        EXPECT_EQ(labelled, 1);

        // Change of a held entry proposes "h"; a creation the database
        // refuses keeps the old entry.
        view.OnHold();
        // The number is optional, so it is checked before it is read. It is then copied, because
        // the selection may change while the entry is being changed.
        ASSERT_TRUE(view.GetSelectedNumber().has_value());
        const int32_t held = *view.GetSelectedNumber();
        int changes = 0;
        view.SetDialogRunner([&](CSendEntryDlg& d) {
          ++changes;
          if (changes == 1) {
            EXPECT_EQ(d.Values().inittime, "h");
            // An unknown station passes the dialog but is refused when the entry is created. One
            // box reports that, and the dialog runs a second time, hence two runs in all.
            d.SetValue(kIdSid, "NOSUCH");
            return 1;
          }
          return 0;  // Cancel after the refusal
        });
        screen.AnswerBoxes({kAnswerOk});
        view.OnChange();
        EXPECT_EQ(changes, 2);
        view.RefreshList(false);
        // The old number must still be there exactly once: an entry may not vanish because its
        // replacement could not be created.
        EXPECT_EQ(doc.Jobs().count(held), 1u);
      }
      delete frame;
    }
    screen.Stop();
  });
}

std::string MenuShape(const std::vector<MenuEntry>& entries) {
  std::string out;
  // An id of 0 is a separator and becomes "|" without a blank after it, while a command becomes
  // its id, "+" or "-" for its enabled state, and a blank. So 32808 enabled, a separator and 32803
  // enabled read "32808+ |32803+ ".
  for (const MenuEntry& e : entries) out += e.id == 0 ? "|" : std::to_string(e.id) + (e.enabled ? "+" : "-") + " ";
  return out;
}

// The long menu needs both a hit on an entry and the send or receive mode. No hit, or either of
// the two finished modes, gives the short one whatever is allowed.
TEST(ContextMenu, FullOnlyForAHitInTheOpenModes) {
  const std::string short_menu = "32807+ 32808+ |32803+ ";
  Allowed held;
  held.release = held.del = true;
  EXPECT_EQ(MenuShape(ContextMenuEntries(false, kModeSend, held, false)), short_menu);
  EXPECT_EQ(MenuShape(ContextMenuEntries(true, kModeSent, held, false)), short_menu);
  EXPECT_EQ(MenuShape(ContextMenuEntries(true, kModeReceived, held, true)), short_menu);
  // With release and del set, 32805, 32806 and 32802 are enabled, while 32801 stays disabled as
  // hold is not set.
  EXPECT_EQ(MenuShape(ContextMenuEntries(true, kModeSend, held, false)),
            "32807+ 32808+ |32803+ 32805+ |32806+ 32801- 32802+ |32812- 32814- ");
  Allowed none;
  // With nothing allowed, the last argument alone still enables 32812 and 32814, so these two do
  // not depend on the Allowed value.
  EXPECT_EQ(MenuShape(ContextMenuEntries(true, kModeReceive, none, true)),
            "32807+ 32808+ |32803+ 32805- |32806- 32801- 32802- |32812+ 32814+ ");
}

// Leading blanks are skipped first, so the id is the first word and not the empty text before the
// first blank. A line of blanks gives an empty id.
TEST(StationOfLineText, IdBeforeTheFirstBlank) {
  EXPECT_EQ(StationOfLine("           PART1  (Station)"), "PART1");
  EXPECT_EQ(StationOfLine("*    (All Stations)"), "*");
  EXPECT_EQ(StationOfLine("   "), "");
}

TEST_F(DiaDocDb, SelectionDialogSetsTheCriteria) {
  in_gui([] {
    Screen screen;
    screen.Start();
    SetLanguage(Language::kEnglish);
    Czyndll::SetProgramTable(CalTable::kSendEntry);
    {
      CDiaDoc doc;
      auto* frame = new CMainFrame(screen.app(), &doc);
      {
        CSeDialogView view(frame, &doc);
        frame->create();
        view.OnInitialUpdate(60000);
        view.RefreshList(true);
        EXPECT_EQ(view.List()->getNumItems(), 1);
        // A state code "h" becomes "*h"; the all-stations line gives "*".
        view.SetSelectRunner([&](CSelectDlg& d) {
          d.create();
          d.run_station_dialog = [](CStationDlg& s) {
            s.create();
            // In the selection dialog item 0 is the line for all stations, which the send-entry
            // dialog does not offer.
            s.List()->setCurrentItem(0);
            s.onPick(nullptr, 0, nullptr);
            return 1;
          };
          d.OnCommand(kIdSelStationButton);
          EXPECT_EQ(d.GetValue(kIdSelSid), "*");
          d.SetValue(kIdSelState, "h");
          return 1;
        });
        view.OnSelect();
        EXPECT_EQ(doc.GetStatusCriterion(), "*h");
        EXPECT_EQ(doc.GetSIDCriterion(), "*");
        EXPECT_TRUE(doc.Jobs().empty());  // nothing is held
        // The mode command puts the mode's own criterion in place of the selected one, so the
        // queued entry is listed again and can be held.
        view.OnModeCommand(kModeSend);
        ASSERT_EQ(view.List()->getNumItems(), 1);
        view.OnHold();
        // The held entry's letters are "hq-" (no send job yet): "h*" finds it.
        view.SetSelectRunner([&](CSelectDlg& d) {
          // Two characters are still short, so a star is added in front and "h*" becomes "*h*".
          // The entry is found only because that star may also stand for nothing before the "h".
          d.SetValue(kIdSelState, "h*");
          return 1;
        });
        view.OnSelect();
        EXPECT_EQ(doc.GetStatusCriterion(), "*h*");
        EXPECT_EQ(view.List()->getNumItems(), 1);
        // The station list names every station with its name.
        view.FillStationList();
        bool part1 = false;
        for (const std::string& line : view.Stations()) part1 = part1 || line == "           PART1  (Station)";
        EXPECT_TRUE(part1);
        // Reading the stations leaves the send list as it was.
        view.RefreshList(false);
        EXPECT_EQ(view.List()->getNumItems(), 1);
      }
      delete frame;
    }
    screen.Stop();
  });
}

// The program's help: F1 the contents, Shift+F1 the main window's page, the
// send-entry dialog's Help its own page, all in the user's language; the
// dialog's station choice offers the installation's stations.
TEST_F(DiaDocDb, HelpFollowsTheUsersLanguageAndTheDialogOffersTheStations) {
  // The user's language is stored before the program starts, because InitInstance takes it over;
  // "D" gives German, as the check after it shows.
  in_db([] { zyn::cmdtest::set_user("A", "D"); });
  const std::string orders = orders_;
  in_gui([&] {
    Screen screen;
    screen.Start();
    {
      CDiaApp program(screen.app());
      ASSERT_TRUE(program.InitInstance({}));
      EXPECT_EQ(CurrentLanguage(), Language::kGerman);
      CMainFrame* frame = program.MainFrame();
      ASSERT_TRUE(frame->Commands().Run(kCmdHelpContents));
      // The help window is looked at only after the first help command has run, and the pointer is
      // checked since all further steps use it.
      ASSERT_NE(program.HelpWindow(), nullptr);
      // The line break belongs to the expected text, so the title must be the whole first line and
      // not just its beginning.
      EXPECT_EQ(program.HelpWindow()->Text().rfind("Zyntra Dialog\n", 0), 0u);
      // The contents page has the same title in both languages, so the German key name is what
      // proves the language.
      EXPECT_NE(program.HelpWindow()->Text().find("Umschalt+F1"), std::string::npos);
      ASSERT_TRUE(frame->Commands().Run(kCmdContextHelp));
      EXPECT_EQ(program.HelpWindow()->Text().rfind("Hauptfenster", 0), 0u);
      ASSERT_TRUE(frame->Commands().Run(kCmdHelpTopics));
      EXPECT_EQ(program.HelpWindow()->Text().rfind("Zyntra Dialog\n", 0), 0u);
      std::string help_text;
      std::vector<std::string> offered;
      std::string sid;
      // OnNew asks for the file before it shows the dialog, so both replacements must be in place
      // before the call.
      program.View()->SetFileChooser([&] { return orders; });
      program.View()->SetDialogRunner([&](CSendEntryDlg& d) {
        d.create();
        d.OnCommand(kIdSendEntryHelp);
        // The text is kept in a variable of the test while the dialog is still open, and compared
        // after OnNew has returned.
        help_text = program.HelpWindow()->Text();
        d.run_station_dialog = [&](CStationDlg& s) {
          s.create();
          for (int i = 0; i < s.List()->getNumItems(); ++i) offered.push_back(s.List()->getItemText(i).text());
          // The last line is chosen, whatever number of stations the installation has; the
          // expected id is worked out from that same line below.
          s.List()->setCurrentItem(s.List()->getNumItems() - 1);
          s.onPick(nullptr, 0, nullptr);
          return 1;
        };
        d.OnCommand(kIdStationButton);
        sid = d.GetValue(kIdSid);
        // This plays Cancel, so OnNew ends after one run and no entry is created.
        return 0;
      });
      program.View()->OnNew();
      EXPECT_EQ(help_text.rfind("Neuer Sendeauftrag", 0), 0u);
      // OnNew has read the stations before running the dialog, so the view's list and the offered
      // one must agree line by line.
      EXPECT_EQ(offered, program.View()->Stations());
      bool part1 = false;
      for (const std::string& line : offered) part1 = part1 || line == "           PART1  (Station)";
      EXPECT_TRUE(part1);
      ASSERT_FALSE(offered.empty());
      EXPECT_EQ(sid, StationOfLine(offered.back()));
    }
    // The program switched the language when it started, so it is set back once the program object
    // is gone.
    SetLanguage(Language::kEnglish);
    screen.Stop();
  });
}

}  // namespace
}  // namespace zyn::gui::diant
