// The send-entry dialog's shell: the clock pane's text, the About box's
// year, the binding check, and the main frame on the test's display (its
// size and place, the always disabled print button, the File Exit command).
#include "gui/diant/mainframe.h"

#include <string>
#include <vector>

#include "gui/common/ids.h"
#include "gui/common/strings.h"
#include "gui/diant/app.h"
#include "gui/support/gui_driver.h"
#include "tests/support/case_name.h"

namespace zyn::gui::diant {
namespace {

struct ClockCase {
  const char* name;
  int hour, minute;
  const char* text;
};

class ClockTextTable : public ::testing::TestWithParam<ClockCase> {};

// Only the minute is padded: 9 and 5 give "9:05". The hour runs from 0 to 23, so midnight is
// "0:00" and 14 stays 14.
TEST_P(ClockTextTable, HourWithoutZeroMinuteWithTwoDigits) {
  const ClockCase& c = GetParam();
  EXPECT_EQ(ClockText(c.hour, c.minute), c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClockTextTable,
                         ::testing::Values(ClockCase{"FivePastNine", 9, 5, "9:05"},
                                           ClockCase{"QuarterPastTwoPm", 14, 15, "14:15"},
                                           ClockCase{"Midnight", 0, 0, "0:00"},
                                           ClockCase{"LastMinute", 23, 59, "23:59"}),
                         zyn::test::NamedCase());

// The compiler's __DATE__ always has 11 characters, a one-digit day being padded with a blank, so
// the year is in the last four. An empty text has to come back empty and must not be cut from
// before its start.
TEST(CAboutDlgYear, IsTheLastFourCharactersOfTheBuildDate) {
  EXPECT_EQ(BuildYear("Mar 14 2012"), "2012");
  EXPECT_EQ(BuildYear(__DATE__).size(), 4u);
  EXPECT_EQ(BuildYear(""), "");
}

TEST(CDiaAppBinding, MissingAdapterIsTheLoadText) {
  // The library path is shared by the whole process, so it is saved here and put back at the end.
  // The check in between is an EXPECT, which does not return, so the restore is reached on a
  // mismatch too.
  const std::string adapter = Czyndll::LibraryPath();
  Czyndll::SetLibraryPath("/nonexistent/libzyncal.so");
  Czyndll binding;
  // The comparison is exact, including the blank before the full stop and the line break. The text
  // names ZYNCAL.DLL whatever path was tried.
  EXPECT_EQ(BindingFailure(binding), "Cannot load ZYNCAL.DLL . \nPlease copy ZYNCAL.DLL to PATH.");
  Czyndll::SetLibraryPath(adapter);
}

class MainFrameTest : public zyn::test::gui::GuiTest {};

TEST_F(MainFrameTest, PlacedSizedAndPrintAlwaysDisabled) {
  // The frame has to come up without a loadable adapter, as nothing can be loaded from this path.
  Czyndll::SetLibraryPath("/nonexistent/libzyncal.so");
  CDiaDoc doc;
  // The document is declared first and so outlives the frame, which is given its address and is
  // deleted by hand below.
  auto* frame = new CMainFrame(app(), &doc);
  frame->create();
  frame->show();
  // The size is read only after show and Settle, when the window has been laid out.
  Settle();
  EXPECT_EQ(frame->getWidth(), 755);
  EXPECT_EQ(frame->getHeight(), 645);
  EXPECT_EQ(std::string(frame->getTitle().text()), "Zyntra Dialog");
  EXPECT_FALSE(frame->Commands().Enabled(kCmdPrint));
  // MainStatusBar gives the living frame's bar. After the delete below it has to be null, so that
  // later callers do not get a destroyed widget.
  EXPECT_EQ(MainStatusBar(), frame->StatusBar());
  // The clock pane holds a time of the form h:mm.
  const std::string clock = frame->ClockPane()->getText().text();
  // The shortest time, "0:00", has four characters. The check also guards the index below: size()
  // - 3 is unsigned and would wrap for a shorter text. The colon is third from the end in both
  // "9:05" and "14:15".
  ASSERT_GE(clock.size(), 4u);
  EXPECT_EQ(clock[clock.size() - 3], ':');
  Screenshot(frame, "zyndiant_frame");
  delete frame;
  EXPECT_EQ(MainStatusBar(), nullptr);
}

TEST_F(MainFrameTest, ToolBarButtonsInOrderWithTheirOwnPicturesAndTips) {
  Czyndll::SetLibraryPath("/nonexistent/libzyncal.so");
  SetLanguage(Language::kEnglish);
  CDiaDoc doc;
  auto* frame = new CMainFrame(app(), &doc);
  frame->create();
  frame->show();
  Settle();
  // The positions matter further down: index 1 is New, 6 is Print and 7 is the context help.
  const std::vector<int> order = {kCmdRefresh, kCmdNew,     kCmdChange, kCmdDelete,
                                  kCmdHold,    kCmdRelease, kCmdPrint,  kCmdContextHelp};
  std::vector<int> ids;
  std::vector<std::vector<FXColor>> pictures;
  for (FXButton* button : frame->ToolButtons()) {
    const int id = IdOf(button->getSelector());
    ids.push_back(id);
    ASSERT_NE(button->getIcon(), nullptr) << id;
    EXPECT_EQ(button->getIcon()->getWidth(), 16) << id;
    EXPECT_EQ(button->getIcon()->getHeight(), 15) << id;
    std::vector<FXColor> picture;
    int drawn = 0;
    // This reads 16 x 15 = 240 pixels row by row. FOX takes getPixel from the image's data in
    // memory, so the icons must keep that data after create.
    for (int y = 0; y < 15; ++y)
      for (int x = 0; x < 16; ++x) {
        picture.push_back(button->getIcon()->getPixel(x, y));
        drawn += picture.back() != FXRGB(192, 192, 192) ? 1 : 0;
      }
    EXPECT_GT(drawn, 20) << id;  // a picture, not an empty square
    // Each picture is compared with all earlier ones, so for eight buttons the 28 pairs are
    // covered and two commands sharing one picture are noticed.
    for (const auto& other : pictures) EXPECT_NE(picture, other) << id;
    pictures.push_back(picture);
  }
  EXPECT_EQ(ids, order);
  // The tip is the prompt's part after the line break, the status text the part before.
  EXPECT_EQ(std::string(frame->ToolButtons()[1]->getTipText().text()), "new entry");
  EXPECT_EQ(std::string(frame->ToolButtons()[1]->getHelpText().text()), "create a new send entry");
  // The frame alone has no handler for this command. An empty one is registered before the
  // refresh, since the button's state is brought up to date there.
  frame->Commands().OnCommand(kCmdContextHelp, [] {});  // as the program object adds it
  frame->forceRefresh();  // the idle update of every widget
  EXPECT_FALSE(frame->ToolButtons()[6]->isEnabled());  // print
  EXPECT_TRUE(frame->ToolButtons()[7]->isEnabled());   // help about a function
  Screenshot(frame, "zyndiant_toolbar");
  delete frame;
}

struct MenuItemText {
  std::string text, accel, prompt;
};

// The menu bar's titles and every entry of their panes, in order.
std::vector<std::pair<std::string, std::vector<MenuItemText>>> MenusOf(CMainFrame* frame) {
  std::vector<std::pair<std::string, std::vector<MenuItemText>>> menus;
  for (FXWindow* w = frame->getFirst(); w != nullptr; w = w->getNext()) {
    // The frame's other children, such as the tool bar and the status bar, are passed over.
    if (!w->isMemberOf(FXMETACLASS(FXMenuBar))) continue;
    for (FXWindow* t = w->getFirst(); t != nullptr; t = t->getNext()) {
      auto* title = dynamic_cast<FXMenuTitle*>(t);
      if (title == nullptr) continue;
      std::vector<MenuItemText> items;
      for (FXWindow* i = title->getMenu()->getFirst(); i != nullptr; i = i->getNext()) {
        // Separators are no FXMenuCommand and drop out, so the indexes used by the test count
        // commands only.
        auto* item = dynamic_cast<FXMenuCommand*>(i);
        if (item != nullptr)
          items.push_back({item->getText().text(), item->getAccelText().text(), item->getHelpText().text()});
      }
      menus.emplace_back(title->getText().text(), items);
    }
  }
  return menus;
}

TEST_F(MainFrameTest, GermanMenusAreCompleteWithTheirKeyNames) {
  Czyndll::SetLibraryPath("/nonexistent/libzyncal.so");
  CDiaDoc doc;
  std::vector<std::pair<std::string, std::vector<MenuItemText>>> menus[2];
  for (Language language : {Language::kEnglish, Language::kGerman}) {
    SetLanguage(language);
    // A new frame is built for each language, after the language is set, and deleted before the
    // next, so two frames never exist together.
    auto* frame = new CMainFrame(app(), &doc);
    frame->create();
    menus[language == Language::kGerman ? 1 : 0] = MenusOf(frame);
    delete frame;
  }
  // The fixture does not restore the language, so this comes before the ASSERTs, which could leave
  // the test.
  SetLanguage(Language::kEnglish);
  const auto& en = menus[0];
  const auto& de = menus[1];
  ASSERT_EQ(de.size(), 4u);
  ASSERT_EQ(en.size(), 4u);
  const char* titles[] = {"Datei", "Bearbeiten", "Ansicht", "Hilfe"};
  for (size_t m = 0; m < 4; ++m) {
    EXPECT_EQ(de[m].first, titles[m]);
    ASSERT_EQ(de[m].second.size(), en[m].second.size()) << m;
    for (size_t i = 0; i < de[m].second.size(); ++i) {
      const MenuItemText& g = de[m].second[i];
      const MenuItemText& e = en[m].second[i];
      EXPECT_NE(g.text, e.text) << e.text;  // every entry is translated
      // The key text must not depend on the language, so "Entf" and "Umschalt+F1", expected below
      // in the German menus, hold for the English ones too.
      EXPECT_EQ(g.accel, e.accel) << e.text;
      EXPECT_FALSE(g.prompt.empty()) << e.text;
      EXPECT_NE(g.prompt, e.prompt) << e.text;
    }
  }
  // The edit menu: New, Change, Delete, Hold, Release, the two EERP entries.
  ASSERT_EQ(de[1].second.size(), 7u);
  EXPECT_EQ(de[1].second[2].text, "L\xC3\xB6schen");
  EXPECT_EQ(de[1].second[2].accel, "Entf");
  EXPECT_EQ(en[1].second[0].accel, "F2");
  EXPECT_EQ(en[0].second[0].accel, "Alt+F4");
  EXPECT_EQ(en[0].second[0].prompt, "Quit the application");
  EXPECT_EQ(de[3].second[1].accel, "Umschalt+F1");
  EXPECT_EQ(de[3].second[1].text, "Hilfe zur Funktion ...");
}

}  // namespace
}  // namespace zyn::gui::diant
