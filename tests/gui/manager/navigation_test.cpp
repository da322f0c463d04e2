// The navigation pane on a real display: the tree's entries and codes, a
// click against a change of the current entry (arrow keys, presses), and
// the programs brought forward by their window title or started by path.
#include "gui/manager/navigation.h"

#include <fxkeys.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "gui/common/strings.h"
#include "gui/manager/mgrstrings.h"
#include "gui/support/gui_driver.h"
#include "tests/support/case_name.h"

namespace zyn::gui::manager {
namespace {

// Checks the navigation pane first through its two lookup functions, then as a live tree inside a
// main window. The fixture gives the pane a callback that appends each command to ran_, so the
// tests read what the pane did from that vector. Clicks and keys are built as FOX events and
// handed to the tree's own handler, then Settle runs before anything is compared. Entries are
// looked up by their path of texts below the root "zyn", because a text such as "Stations" occurs
// under several headings.
TEST(NavigationCodes, MapToTheManagersCommandsAndPrograms) {
  EXPECT_EQ(NavigationCommandOf(kNavStations), kCmdStations);
  EXPECT_EQ(NavigationCommandOf(kNavSend), kCmdSend);
  EXPECT_EQ(NavigationCommandOf(kNavExportStations), kCmdExportStations);
  EXPECT_EQ(NavigationCommandOf(kNavImportJsUser), kCmdImportJsUser);
  // Zero means no command: 0 is the code of plain headings, 17 belongs to no entry, 18 is a
  // program, and 21 and -1 lie outside the codes in use.
  for (const int code : {0, 17, 18, 21, -1}) EXPECT_EQ(NavigationCommandOf(code), 0) << code;
  ASSERT_NE(NavigationProgramOf(kNavDialogProgram), nullptr);
  EXPECT_STREQ(NavigationProgramOf(kNavDialogProgram)->name, "zyndiant");
  EXPECT_STREQ(NavigationProgramOf(kNavDialogProgram)->title_prefix, "Zyntra Dialog - ");
  EXPECT_FALSE(NavigationProgramOf(kNavTrayProgram)->shown);
  // 17 and 21 are the neighbours of the program codes 18 to 20, so both ends of that range are
  // tested; 1 is a command entry.
  for (const int code : {17, 21, 1}) EXPECT_EQ(NavigationProgramOf(code), nullptr) << code;
}

class NavigationPane : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    AddManagerStrings();
    main_ = new FXMainWindow(app(), "manager", nullptr, nullptr, DECOR_ALL, 0, 0, 300, 600);
    pane_ = new CNavigationDlg(main_, [this](int command) { ran_.push_back(command); });
    main_->create();
    main_->show(PLACEMENT_SCREEN);
    Settle();
  }
  void TearDown() override {
    // Deleting a FOX window deletes its children, so the pane goes with it and must not be deleted
    // separately.
    delete main_;
    GuiTest::TearDown();
  }
  // Descends one level per text and stops looking once an entry is missing. The path must not be
  // empty, since the failure message reads its last element.
  FXTreeItem* At(const std::vector<std::string>& path) {
    FXTreeItem* item = pane_->Entry("zyn");
    for (const std::string& text : path) item = item != nullptr ? pane_->Entry(text, item) : nullptr;
    EXPECT_NE(item, nullptr) << path.back();
    return item;
  }
  // A press and release of the left button on the entry's label, as the
  // server delivers them.
  void Click(FXTreeItem* item) {
    FXTreeList* tree = pane_->Tree();
    // The position is searched on the screen layout, so the entry has to be scrolled into view and
    // the tree settled first.
    tree->makeItemVisible(item);
    Settle();
    FXint x = -1, y = -1;
    for (FXint yy = 0; yy < tree->getHeight() && y < 0; ++yy)
      if (tree->getItemAt(10, yy) == item || tree->getItemAt(60, yy) == item) y = yy;
    ASSERT_GE(y, 0);
    // hitItem answers 2 on the entry's text. Two pixels further in, the press lands on the label
    // and not on the icon or the expand box.
    for (FXint xx = 0; xx < tree->getWidth() && x < 0; ++xx)
      if (tree->hitItem(item, xx, y) == 2) x = xx + 2;
    ASSERT_GE(x, 0);
    FXEvent ev{};
    ev.win_x = x;
    ev.win_y = y;
    ev.click_count = 1;
    ev.code = LEFTBUTTON;
    ev.type = SEL_LEFTBUTTONPRESS;
    tree->handle(tree, FXSEL(SEL_LEFTBUTTONPRESS, 0), &ev);
    ev.type = SEL_LEFTBUTTONRELEASE;
    // The same event serves for the release; its state now carries the left button, because X
    // reports the buttons as they were just before the event.
    ev.state = LEFTBUTTONMASK;
    tree->handle(tree, FXSEL(SEL_LEFTBUTTONRELEASE, 0), &ev);
    Settle();
  }
  // Sends the press alone, straight to the tree without passing through the display; no release
  // follows.
  void Key(FXuint code) {
    FXEvent ev{};
    ev.type = SEL_KEYPRESS;
    ev.code = code;
    pane_->Tree()->handle(pane_->Tree(), FXSEL(SEL_KEYPRESS, 0), &ev);
    Settle();
  }
  FXMainWindow* main_ = nullptr;
  CNavigationDlg* pane_ = nullptr;
  // Commands in the order the pane ran them. Nothing clears it within a test, so expectations list
  // the whole sequence so far.
  std::vector<int> ran_;
};

TEST_F(NavigationPane, HoldsTheEntriesInOrderWithTheirCodesExpanded) {
  std::vector<std::string> texts;
  std::vector<int> codes;
  // getBelow goes to the first child, else to the next sibling of the entry or of an ancestor, so
  // the loop visits the whole tree from top to bottom.
  for (FXTreeItem* item = pane_->Tree()->getFirstItem(); item != nullptr; item = item->getBelow()) {
    texts.emplace_back(item->getText().text());
    // The code itself is stored in the data pointer, which must therefore never be dereferenced;
    // FXival has the pointer's width.
    codes.push_back(static_cast<int>(reinterpret_cast<FXival>(item->getData())));
    if (item->getFirst() != nullptr) {
      EXPECT_TRUE(item->isExpanded()) << texts.back();
    }
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"zyn", "Stations", "Users", "Jobs", "Receive", "Send", "Logs", "Monitor",
                                             "Statistics", "Active Panel", "Database", "Export", "Stations",
                                             "Jobstarts & Users", "Import", "Stations", "Jobstarts & Users",
                                             "Settings", "Parameters", "Options", "Environment", "Start Program",
                                             "Zyntra Dialog", "Key Admin", "Tray Icon"}));
  // Runs parallel to the texts: position 3 is "Jobs" with 0, a plain heading, while position 11 is
  // "Export" with 11, a heading that has a code of its own.
  EXPECT_EQ(codes, (std::vector<int>{0, 1, 2, 0, 6, 7, 0, 3, 4, 5, 0, 11, 12, 13, 14, 15, 16, 0, 8, 9, 10, 0, 18,
                                     19, 20}));
  (void)Screenshot(main_, "navigation");
}

TEST_F(NavigationPane, AClickRunsTheEntryOnceAndAgainWhenClickedAgain) {
  FXTreeItem* statistics = At({"Logs", "Statistics"});
  Click(statistics);
  EXPECT_EQ(ran_, std::vector<int>{kCmdStatistics});
  // The entry is already current here, so no change of the current entry announces this click; it
  // must still run the command.
  Click(statistics);
  EXPECT_EQ(ran_, (std::vector<int>{kCmdStatistics, kCmdStatistics}));
  // Another entry runs once and becomes the last action.
  Click(At({"Settings", "Options"}));
  EXPECT_EQ(ran_.back(), kCmdOptions);
  EXPECT_EQ(pane_->LastAction(), kNavOptions);
}

TEST_F(NavigationPane, ArrowKeysRunEachEntryOnceAndAHeadingNothing) {
  Click(At({"Logs", "Monitor"}));
  ASSERT_EQ(ran_, std::vector<int>{kCmdMonitorLog});
  pane_->Tree()->setFocus();
  Key(KEY_Down);
  EXPECT_EQ(ran_, (std::vector<int>{kCmdMonitorLog, kCmdStatistics}));
  Key(KEY_Up);
  // Moves from "Monitor" to its heading, whose code is 0, so the current entry changes but ran_
  // keeps its three commands.
  Key(KEY_Up);  // "Logs"
  EXPECT_EQ(ran_, (std::vector<int>{kCmdMonitorLog, kCmdStatistics, kCmdMonitorLog}));
  EXPECT_EQ(std::string(pane_->Tree()->getCurrentItem()->getText().text()), "Logs");
}

TEST_F(NavigationPane, AProgramIsBroughtForwardByItsTitleOrStartedByPath) {
  const std::string marker = temp_.file("started");
  const std::string script = temp_.file("zyndiant");
  // The script bears the program name of the entry and leaves a trace in the marker file, which
  // shows whether the pane started it.
  std::ofstream(script) << "#!/bin/sh\necho run >> '" << marker << "'\n";
  ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
  pane_->SetProgramDir(temp_.path());
  FXTreeItem* dialog = At({"Start Program", "Zyntra Dialog"});
  Click(dialog);
  EXPECT_TRUE(ran_.empty());  // no command of the manager
  EXPECT_TRUE(RunUntil([&] { return ::access(marker.c_str(), F_OK) == 0; }, 5000));

  // A running window of it comes forward instead.
  ASSERT_EQ(::unlink(marker.c_str()), 0);
  // The title begins with the program's title prefix "Zyntra Dialog - ". The window belongs to the
  // test's own process, so only the title can identify it.
  auto* other = new FXMainWindow(app(), "Zyntra Dialog - Send", nullptr, nullptr, DECOR_ALL, 400, 0, 200, 100);
  other->create();
  other->show(PLACEMENT_DEFAULT);
  main_->raise();
  Settle();
  Click(dialog);
  (void)RunUntil([] { return false; }, 300);
  // A started script would have recreated the marker during the wait before this line; its absence
  // shows that nothing was started.
  EXPECT_NE(::access(marker.c_str(), F_OK), 0);
  delete other;
}

}  // namespace
}  // namespace zyn::gui::manager
