// The send-entry dialog's own dialogs: the station choice and the
// code-table search of the send-entry dialog, the Help buttons and the F1
// keys of the dialogs with their help contexts, and the help pages of the
// program in English and German.
#include <fxkeys.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "gui/common/filedlg.h"
#include "gui/common/help.h"
#include "gui/common/ids.h"
#include "gui/common/strings.h"
#include "gui/diant/sedialogview.h"
#include "gui/diant/selectdlg.h"
#include "gui/diant/sendentrydlg.h"
#include "gui/support/gui_driver.h"

namespace zyn::gui::diant {
namespace {

// The dialogs get the address of this list and not a copy in the call, so it has to outlive them,
// which a list at namespace scope does. The id is the word after the leading blanks: the second
// line yields "PART2".
const std::vector<std::string> kStations = {"           PART1  (Station one)", "           PART2  (Station two)"};

// Sends a key press to a window as the display would.
void PressKey(FXWindow* window, FXuint code, FXuint state) {
  // Value-initialisation zeroes every field the test does not set, so no stray state or position
  // reaches the handlers.
  FXEvent event{};
  event.type = SEL_KEYPRESS;
  event.code = code;
  event.state = state;
  // The call goes straight to the window, without the display's focus or queue, and has finished
  // its work when PressKey returns. That lets a test read the result on the next line.
  window->handle(window, FXSEL(SEL_KEYPRESS, 0), &event);
}

// Both settings undone here outlast a single test. The file dialog observer of the code table test
// captures locals of the test body by reference, so it must be gone once the body has returned,
// also when an ASSERT left it early.
class DiantDialogs : public zyn::test::gui::GuiTest {
 protected:
  void TearDown() override {
    SetFileDialogObserver(nullptr);
    SetLanguage(Language::kEnglish);
    GuiTest::TearDown();
  }
};

// The hook run_station_dialog takes the place of the station dialog's modal run: its return value
// 0 plays Cancel and 1 a choice. Only the send-entry dialog itself runs modally, with the second
// lambda as the steps done while it is open.
TEST_F(DiantDialogs, StationButtonOffersTheListWithoutAllStationsAndSetsTheStation) {
  SendEntryValues v;
  v.sid = "OLD";
  CSendEntryDlg dialog(app()->getRootWindow(), v, false);
  dialog.SetStations(&kStations);
  std::vector<std::string> offered;
  int answer = 1;
  dialog.run_station_dialog = [&](CStationDlg& s) {
    s.create();
    // The hook runs once per press, so without the clear the second run would append to the first
    // list and the comparison with kStations would fail.
    offered.clear();
    for (int i = 0; i < s.List()->getNumItems(); ++i) offered.push_back(s.List()->getItemText(i).text());
    if (answer != 1) return 0;
    // Items count from 0, so this is the "PART2" line. The pick handler is then called directly,
    // as a choice in the list would do it.
    s.List()->setCurrentItem(1);
    s.onPick(nullptr, 0, nullptr);
    return 1;
  };
  const int result = RunModal([&] { return dialog.Run(); }, [&] {
    // Usable while the options are locked.
    EXPECT_TRUE(dialog.Control(kIdStationButton)->isEnabled());
    // The cancelled choice comes first, while the field still holds "OLD"; after a successful pick
    // it could not be told whether Cancel restores or merely leaves the text.
    answer = 0;
    Press(&dialog, kIdStationButton);
    EXPECT_EQ(static_cast<FXTextField*>(dialog.Control(kIdSid))->getText(), "OLD");
    answer = 1;
    Press(&dialog, kIdStationButton);
    EXPECT_EQ(static_cast<FXTextField*>(dialog.Control(kIdSid))->getText(), "PART2");
    Press(&dialog, kIdOk);
  });
  ASSERT_EQ(result, 1);
  EXPECT_EQ(offered, kStations);
  EXPECT_EQ(dialog.Values().sid, "PART2");
}

TEST_F(DiantDialogs, CodeTableSearchFillsTheCodeTableAndCancelKeepsIt) {
  SendEntryValues v;
  v.codetable = "/tables/old.tab";
  // The open dialog takes existing files only.
  const std::string table = ::testing::TempDir() + "diant_ebcdic.tab";
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before a dialog looks for it.
  std::ofstream(table) << "C1 41\n";
  CSendEntryDlg dialog(app()->getRootWindow(), v, false);
  std::vector<std::string> titles;
  std::string answer;
  // The observer holds the answer by reference, so the assignment between the two presses below
  // decides what the second file dialog is given.
  SetFileDialogObserver([&](FXFileDialog& d) {
    titles.push_back(d.getTitle().text());
    AnswerFileDialog(d, answer);
  });
  const int result = RunModal([&] { return dialog.Run(); }, [&] {
    EXPECT_FALSE(dialog.Control(kIdCodeTableSearch)->isEnabled());  // an option
    Press(&dialog, kIdChangeOptions);
    // ASSERT returns from this lambda only: the remaining presses are skipped, but the test body
    // is not left.
    ASSERT_TRUE(dialog.Control(kIdCodeTableSearch)->isEnabled());
    Press(&dialog, kIdCodeTableSearch);  // cancelled
    EXPECT_EQ(static_cast<FXTextField*>(dialog.Control(kIdCodeTable))->getText(), "/tables/old.tab");
    answer = table;
    Press(&dialog, kIdCodeTableSearch);
    EXPECT_EQ(std::string(static_cast<FXTextField*>(dialog.Control(kIdCodeTable))->getText().text()), table);
    Press(&dialog, kIdOk);
  });
  ASSERT_EQ(result, 1);
  // Two titles show that the cancelled search opened its file dialog too and was not just ignored.
  EXPECT_EQ(titles, (std::vector<std::string>{"Choose codetable", "Choose codetable"}));
  EXPECT_EQ(dialog.Values().codetable, table);
  std::remove(table.c_str());
}

TEST_F(DiantDialogs, HelpButtonsAndF1KeysShowTheDialogsPages) {
  std::vector<int> contexts;
  const auto help = [&](int context) { contexts.push_back(context); };
  {
    // Each dialog lives in its own block, so the first is destroyed before the second is built,
    // and the contexts are compared and cleared in between.
    CSendEntryDlg dialog(app()->getRootWindow(), SendEntryValues{}, false);
    dialog.SetHelpHandler(help);
    const int result = RunModal([&] { return dialog.Run(); }, [&] {
      EXPECT_TRUE(dialog.Control(kIdSendEntryHelp)->isEnabled());  // not an option
      Press(&dialog, kIdSendEntryHelp);
      PressKey(&dialog, FX::KEY_F1, 0);
      PressKey(&dialog, FX::KEY_F1, SHIFTMASK);
      Press(&dialog, kIdCancel);
    });
    EXPECT_EQ(result, 0);
  }
  // One entry each for the button, F1 and Shift+F1, in that order; the shift key makes no
  // difference to the page. 0x20000 + 135 is 131207.
  EXPECT_EQ(contexts, (std::vector<int>{0x20000 + 135, 0x20000 + 135, 0x20000 + 135}));
  contexts.clear();
  {
    CSelectDlg dialog(app()->getRootWindow(), "", "", "", true, &kStations);
    dialog.SetHelpHandler(help);
    // The station choice of the selection shows its own page.
    dialog.run_station_dialog = [&](CStationDlg& s) {
      s.create();
      // The station dialog gets no handler of its own in this test, so the recorded context shows
      // that the selection dialog's handler reaches it.
      PressKey(&s, FX::KEY_F1, 0);
      return 0;
    };
    const int result = RunModal([&] { return dialog.Run(); }, [&] {
      Press(&dialog, kIdSelHelp);
      PressKey(&dialog, FX::KEY_F1, 0);
      Press(&dialog, kIdSelStationButton);
      Press(&dialog, kIdCancel);
    });
    EXPECT_EQ(result, 0);
  }
  // The button and F1 of the selection give 136 twice, then the nested station dialog gives 137.
  EXPECT_EQ(contexts, (std::vector<int>{0x20000 + 136, 0x20000 + 136, 0x20000 + 137}));
}

TEST_F(DiantDialogs, EveryHelpContextHasItsPageInBothLanguages) {
  auto* owner = new FXMainWindow(app(), "owner", nullptr, nullptr, DECOR_NONE, 0, 0, 300, 200);
  owner->create();
  CHelpWindow help(owner, DefaultHelpRoot(), "zyndiant");
  help.create();
  struct Page {
    int context;
    const char* english;
    const char* german;
  };
  const Page pages[] = {{0, "Zyntra Dialog", "Zyntra Dialog"},
                        {kHelpDialogBase + kMainWindowId, "Main window", "Hauptfenster"},
                        {kHelpDialogBase + kSendEntryDialogId, "New Send Entry", "Neuer Sendeauftrag"},
                        {kHelpDialogBase + kSelectDialogId, "Set selection criterias", "Auswahlkriterien setzen"},
                        {kHelpDialogBase + kStationDialogId, "Select Station", "Station ausw\xC3\xA4hlen"}};
  for (const Page& page : pages) {
    SetLanguage(Language::kEnglish);
    ASSERT_TRUE(help.ShowContext(page.context)) << page.context;
    const std::string english = help.Text();
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the page begins with this title.
    EXPECT_EQ(english.rfind(page.english, 0), 0u) << page.context;
    SetLanguage(Language::kGerman);
    ASSERT_TRUE(help.ShowContext(page.context)) << page.context;
    EXPECT_EQ(help.Text().rfind(page.german, 0), 0u) << page.context;
    // The page of context 0 has the same title in both languages, so only the comparison of the
    // whole text shows that it is translated.
    EXPECT_NE(help.Text(), english) << page.context;
  }
  delete owner;
}

TEST(ContextMenuTexts, FollowTheLanguage) {
  SetLanguage(Language::kGerman);
  const std::string delete_de = ContextMenuText(32806);
  const std::string refresh_de = ContextMenuText(32807);
  // English is set again before the first expectation, as this plain TEST has no fixture that
  // would restore it.
  SetLanguage(Language::kEnglish);
  EXPECT_EQ(ContextMenuText(32806), "Delete");
  EXPECT_EQ(ContextMenuText(32807), "Refresh View");
  // The expected bytes are UTF-8. The hex escape ends at the "s", which is no hex digit; a letter
  // from a to f in that place would be read as part of the escape.
  EXPECT_EQ(delete_de, "L\xC3\xB6schen");
  EXPECT_EQ(refresh_de, "Ansicht aktualisieren");
}

}  // namespace
}  // namespace zyn::gui::diant
